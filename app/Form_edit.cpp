/*
 * Gives callers one shared, empty dialog, made on demand.
 */
#include "Form_edit.h"

TForm_edit::TForm_edit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_edit"));
}

TForm_edit& Form_edit() {
    static TForm_edit* form = new TForm_edit;
    return *form;
}
