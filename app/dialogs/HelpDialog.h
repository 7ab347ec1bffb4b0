// The Help Center window: one button to the online user guide.
#pragma once

#include "controls/SkinForm.h"

class THelpDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit THelpDialog(QWidget* parent = nullptr);
};
