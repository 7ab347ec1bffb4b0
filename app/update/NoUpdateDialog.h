// The window that says the program is up to date.
#pragma once

#include "controls/SkinForm.h"

class TNoUpdateDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TNoUpdateDialog(QWidget* parent = nullptr);
};
