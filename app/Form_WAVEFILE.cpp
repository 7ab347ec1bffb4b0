#include "Form_WAVEFILE.h"

TForm_WAVEFILE::TForm_WAVEFILE(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_WAVEFILE"));
}

TForm_WAVEFILE& Form_WAVEFILE() {
    static TForm_WAVEFILE* form = new TForm_WAVEFILE;
    return *form;
}
