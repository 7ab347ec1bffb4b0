#include "Form_Set.h"

TForm_Set::TForm_Set(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_Set"));
}

TForm_Set& Form_Set() {
    static TForm_Set* form = new TForm_Set;
    return *form;
}
