// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class TForm_havenew : public QDialog {
    Q_OBJECT
public:
    explicit TForm_havenew(QWidget* parent = nullptr);
};

// The program's one TForm_havenew, made on first use and kept until the program ends.
TForm_havenew& Form_havenew();
