// A window of the converter whose controls and behaviour come with the work on it; its
// opener owns it.
#pragma once

#include <QDialog>

class TTrimDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTrimDialog(QWidget* parent = nullptr);
};
