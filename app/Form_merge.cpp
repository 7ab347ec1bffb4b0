/*
 * Builds an empty dialog at the first call and keeps it.
 */
#include "Form_merge.h"

TForm_merge::TForm_merge(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_merge"));
}

TForm_merge& Form_merge() {
    static TForm_merge* form = new TForm_merge;
    return *form;
}
