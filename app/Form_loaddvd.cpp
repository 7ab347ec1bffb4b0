/*
 * Returns one shared dialog, which starts out with no controls.
 */
#include "Form_loaddvd.h"

TForm_loaddvd::TForm_loaddvd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_loaddvd"));
}

TForm_loaddvd& Form_loaddvd() {
    static TForm_loaddvd* form = new TForm_loaddvd;
    return *form;
}
