// A window of the converter whose controls and behaviour come with the work on it; its
// opener owns it.
#pragma once

#include <QDialog>

class TEffectsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEffectsDialog(QWidget* parent = nullptr);
};
