#include "settings/OptionsDialog.h"

TOptionsDialog::TOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("optionsDialog"));
}
