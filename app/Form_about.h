// The About window: the program's version and the maker's address.
#pragma once

#include "SkinForm.h"

class TGlimButton;
class TGlimLabel;

class TForm_about : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_about(QWidget* parent = nullptr);

    TGlimButton* close_button;
    TGlimLabel* ver;       // the program's version, read by the update check
    TGlimLabel* web_label; // the maker's address; hidden
};

TForm_about& Form_about();
