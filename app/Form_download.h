// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class TForm_download : public QDialog {
    Q_OBJECT
public:
    explicit TForm_download(QWidget* parent = nullptr);
};

// The program's one TForm_download, made on first use and kept until the program ends.
TForm_download& Form_download();
