#include "update/NoUpdateDialog.h"

TNoUpdateDialog::TNoUpdateDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("noUpdateDialog"));
}
