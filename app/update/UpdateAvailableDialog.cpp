#include "update/UpdateAvailableDialog.h"

TUpdateAvailableDialog::TUpdateAvailableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateAvailableDialog"));
}
