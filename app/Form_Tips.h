// The message dialog through which the program shows every tip, warning, error and yes/no
// question. Modes (FTag): 0 information (OK), 1 question (OK, Cancel), 2 question with the
// check box; any other value keeps the buttons as they were. Results: OK 2, Cancel or the
// close button 1. A "\r" in the text breaks the line.
#pragma once

#include <QString>

#include "SkinForm.h"

class QCheckBox;
class QPlainTextEdit;
class TGlimButton;

class TForm_Tips : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_Tips(QWidget* parent = nullptr);

    enum { ResultOK = 2, ResultCancel = 1 };

    int FTag = 0;
    const QString& Text() const { return FText; }
    void setText(const QString& text) { FText = text; }

    TGlimButton* close_button;
    TGlimButton* OK_BUTTON;
    TGlimButton* CANCEL_BUTTON;
    QPlainTextEdit* Memo1;
    QCheckBox* CheckBox1; // keeps its state between uses; read it after a mode-2 answer

    // Closing by the window manager or Escape counts as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ArrangeButtons();
    void FillMemo();

    QString FText;
};

// The program's one message dialog, made on first use.
TForm_Tips& Form_Tips();

// Shows text in the given mode, modally, and returns the answer (2 OK, 1 Cancel).
int ShowTips(const QString& text, int mode = 0);
// The check box of the last mode-2 question.
bool TipsChecked();
