// The About window: the program's version and the maker's address.
#pragma once

#include "controls/SkinForm.h"

class TAboutDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TAboutDialog(QWidget* parent = nullptr);
};
