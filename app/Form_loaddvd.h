// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class TForm_loaddvd : public QDialog {
    Q_OBJECT
public:
    explicit TForm_loaddvd(QWidget* parent = nullptr);
};

// The program's one TForm_loaddvd, made on first use and kept until the program ends.
TForm_loaddvd& Form_loaddvd();
