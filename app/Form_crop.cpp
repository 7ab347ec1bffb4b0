/*
 * Hands out one plain dialog, built when first asked for.
 */
#include "Form_crop.h"

TForm_crop::TForm_crop(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_crop"));
}

TForm_crop& Form_crop() {
    static TForm_crop* form = new TForm_crop;
    return *form;
}
