/*
 * Makes a control-free dialog once and returns it on every call.
 */
#include "Form_havenew.h"

TForm_havenew::TForm_havenew(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_havenew"));
}

TForm_havenew& Form_havenew() {
    static TForm_havenew* form = new TForm_havenew;
    return *form;
}
