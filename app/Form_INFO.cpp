#include "Form_INFO.h"

TForm_INFO::TForm_INFO(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_INFO"));
}

TForm_INFO& Form_INFO() {
    static TForm_INFO* form = new TForm_INFO;
    return *form;
}
