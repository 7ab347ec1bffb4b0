// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class TForm_clip : public QDialog {
    Q_OBJECT
public:
    explicit TForm_clip(QWidget* parent = nullptr);
};

// The program's one TForm_clip, made on first use and kept until the program ends.
TForm_clip& Form_clip();
