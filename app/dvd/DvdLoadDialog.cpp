#include "dvd/DvdLoadDialog.h"

TDvdLoadDialog::TDvdLoadDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dvdLoadDialog"));
}
