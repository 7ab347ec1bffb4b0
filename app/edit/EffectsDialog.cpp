#include "edit/EffectsDialog.h"

TEffectsDialog::TEffectsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("effectsDialog"));
}
