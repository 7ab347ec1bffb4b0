/*
 * Supplies a single dialog without controls, constructed by the first accessor call.
 */
#include "Form_download.h"

TForm_download::TForm_download(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_download"));
}

TForm_download& Form_download() {
    static TForm_download* form = new TForm_download;
    return *form;
}
