// A window of the converter, created once at start-up; its controls and behaviour come with
// the work on this window.
#pragma once

#include <QDialog>

class Tform_updata : public QDialog {
    Q_OBJECT
public:
    explicit Tform_updata(QWidget* parent = nullptr);
};

// The program's one Tform_updata, made on first use and kept until the program ends.
Tform_updata& form_updata();
