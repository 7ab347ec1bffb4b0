#include "edit/TrimDialog.h"

TTrimDialog::TTrimDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("trimDialog"));
}
