/*
 * Keeps one empty dialog behind an accessor, which builds it on first use.
 */
#include "Form_downloadfile.h"

TForm_downloadfile::TForm_downloadfile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_downloadfile"));
}

TForm_downloadfile& Form_downloadfile() {
    static TForm_downloadfile* form = new TForm_downloadfile;
    return *form;
}
