// The Help Center window: one button to the online user guide.
#pragma once

#include "SkinForm.h"

class TGlimButton;

class TForm_help : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_help(QWidget* parent = nullptr);

    TGlimButton* close_button;
    TGlimButton* guide_button;
};

TForm_help& Form_help();
