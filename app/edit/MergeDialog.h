// A window of the converter whose controls and behaviour come with the work on it; its
// opener owns it.
#pragma once

#include <QDialog>

class TMergeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TMergeDialog(QWidget* parent = nullptr);
};
