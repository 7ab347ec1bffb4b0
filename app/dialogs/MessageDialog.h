// The message dialog through which the program shows every tip, warning, error and yes/no
// question. Modes: 0 information (OK), 1 question (OK, Cancel), 2 question with the check
// box; any other value keeps the buttons as the last question had them. Results: OK 2,
// Cancel or the close button 1. A "\r" in the text breaks the line.
#pragma once

#include <QString>

#include "controls/SkinForm.h"

class QCheckBox;
class QPlainTextEdit;
class TGlimButton;

class TMessageDialog : public TSkinForm {
    Q_OBJECT
public:
    TMessageDialog(const QString& text, int mode, QWidget* parent = nullptr);

    enum { ResultOK = 2, ResultCancel = 1 };

    const QString& Text() const { return text_; }
    int Mode() const { return mode_; }
    bool Checked() const;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ArrangeButtons();

    QString text_;
    int mode_;
    TGlimButton* okButton_;
    TGlimButton* cancelButton_;
    QPlainTextEdit* textBox_;
    QCheckBox* deleteSourceCheck_;
};

// Shows text in the given mode, modally over parent (without one: the active window), and
// returns the answer (2 OK, 1 Cancel).
int ShowMessageDialog(const QString& text, int mode = 0, QWidget* parent = nullptr);
// The check box of the last mode-2 question (ticked until the user clears it).
bool MessageDialogChecked();
