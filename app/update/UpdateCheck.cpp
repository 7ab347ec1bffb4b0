#include "update/UpdateCheck.h"

TUpdateCheck::TUpdateCheck(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateCheck"));
}
