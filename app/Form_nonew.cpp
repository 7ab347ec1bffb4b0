/*
 * Provides one blank dialog, created when the accessor first runs.
 */
#include "Form_nonew.h"

TForm_nonew::TForm_nonew(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_nonew"));
}

TForm_nonew& Form_nonew() {
    static TForm_nonew* form = new TForm_nonew;
    return *form;
}
