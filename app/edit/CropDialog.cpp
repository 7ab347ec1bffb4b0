#include "edit/CropDialog.h"

TCropDialog::TCropDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("cropDialog"));
}
