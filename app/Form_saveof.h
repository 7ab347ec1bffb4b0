// The name-entry dialog: the caller fills Edit1 and shows it modally. OK gives 1, Cancel
// (or Escape, or closing) 2; every result but 2 means accepted.
#pragma once

#include "SkinForm.h"

class QLineEdit;
class TGlimButton;

class TForm_saveof : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_saveof(QWidget* parent = nullptr);

    enum { ResultOK = 1, ResultCancel = 2 };

    QLineEdit* Edit1;
    TGlimButton* OK_BUTTON;
    TGlimButton* CANCEL_BUTTON;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

TForm_saveof& Form_saveof();
