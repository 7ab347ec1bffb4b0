// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class TForm_crop : public QDialog {
    Q_OBJECT
public:
    explicit TForm_crop(QWidget* parent = nullptr);
};

// The program's one TForm_crop, made on first use and kept until the program ends.
TForm_crop& Form_crop();
