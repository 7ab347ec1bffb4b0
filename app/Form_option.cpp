/*
 * Holds a single dialog, bare but named, for all callers.
 */
#include "Form_option.h"

TForm_option::TForm_option(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_option"));
}

TForm_option& Form_option() {
    static TForm_option* form = new TForm_option;
    return *form;
}
