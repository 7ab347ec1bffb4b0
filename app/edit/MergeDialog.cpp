#include "edit/MergeDialog.h"

TMergeDialog::TMergeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("mergeDialog"));
}
