/*
 * Shows a message or question as a modal window and returns which button ended it. The mode picks
 * the layout: 0 has OK alone, 1 adds Cancel, 2 adds the check box too. Two file-wide variables
 * outlive each dialog, so the check box state can still be read after the window is gone and a
 * later question starts from it.
 */
#include "dialogs/MessageDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QShowEvent>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"

namespace {

constexpr int kButtonY = 172;

// What the program's questions remember between them: the check box, and the buttons an
// unknown mode keeps.
bool g_checked = true;
// Starts at 1, so an unknown mode shown before any known one gets OK and Cancel.
int g_lastMode = 1;

} // namespace

TMessageDialog::TMessageDialog(const QString& text, int mode, QWidget* parent)
    : TSkinForm(parent, "TForm_Tips", 400, 210, 11, true), text_(text), mode_(mode) {
    setObjectName("messageDialog");
    setWindowTitle("Tips");
    setKeyResults(ResultOK, ResultCancel);

    AddCloseButton("TForm_Tips.Close", 370, 1);

    okButton_ = new TGlimButton(this);
    okButton_->setObjectName("okButton");
    okButton_->setPicture(SkinPicture("TForm_Tips.OK_BUTTON"));
    okButton_->setGeometry(270, kButtonY, 80, 23);
    connect(okButton_, &TGlimButton::OnClick, this, [this] { done(ResultOK); });

    cancelButton_ = new TGlimButton(this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setPicture(SkinPicture("TForm_Tips.CANCEL_BUTTON"));
    cancelButton_->setGeometry(306, kButtonY, 80, 23);
    connect(cancelButton_, &TGlimButton::OnClick, this, [this] { done(ResultCancel); });
    // Without pictures the buttons still say what they do.
    if (okButton_->Picture().isNull())
        okButton_->setMYText("OK");
    if (cancelButton_->Picture().isNull())
        cancelButton_->setMYText("Cancel");

    textBox_ = new QPlainTextEdit(this);
    textBox_->setObjectName("textBox");
    textBox_->setGeometry(40, 61, 329, 65);
    textBox_->setReadOnly(true);
    textBox_->setFrameShape(QFrame::NoFrame);
    textBox_->setFocusPolicy(Qt::NoFocus);
    textBox_->setStyleSheet("QPlainTextEdit { background: transparent; border: none; padding: 0; }");
    textBox_->setFont(theme::UiFont(13));
    textBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each carriage return becomes a line feed, so a "\r\n" in the text ends up as two line
    // breaks.
    textBox_->setPlainText(text_.split('\r').join('\n'));

    deleteSourceCheck_ = new QCheckBox("I would like to delete source video file.", this);
    deleteSourceCheck_->setObjectName("deleteSourceCheck");
    deleteSourceCheck_->setGeometry(40, 136, 329, 20);
    deleteSourceCheck_->setChecked(g_checked);
    deleteSourceCheck_->setFocusPolicy(Qt::NoFocus);
    deleteSourceCheck_->setCursor(Qt::PointingHandCursor);
    // Comes last because it moves and hides the buttons and the check box, which must exist by
    // then.
    ArrangeButtons();
}

bool TMessageDialog::Checked() const {
    return deleteSourceCheck_->isChecked();
}

// Only modes 0 to 2 are remembered and choose a background; any other value borrows the last known
// layout and leaves the background alone. After a mode 2 question, for example, mode 7 shows both
// buttons and the check box.
void TMessageDialog::ArrangeButtons() {
    const int mode = mode_ >= 0 && mode_ <= 2 ? mode_ : g_lastMode;
    if (mode_ >= 0 && mode_ <= 2) {
        g_lastMode = mode_;
        const QPixmap face = SkinPicture(mode_ == 0 ? "TForm_Tips" : "TForm_Tips.Question");
        if (!face.isNull())
            setBackground(face);
    }
    if (mode == 0) {
        okButton_->move(270, kButtonY);
        cancelButton_->hide();
        deleteSourceCheck_->hide();
    } else {
        okButton_->move(206, kButtonY);
        cancelButton_->move(306, kButtonY);
        cancelButton_->show();
        deleteSourceCheck_->setVisible(mode == 2);
    }
}

void TMessageDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    raise();
    activateWindow();
}

void TMessageDialog::done(int result) {
    // Must be read before the base class closes the window, since a child of a hidden window no
    // longer counts as visible. The test also keeps modes without the check box from touching the
    // stored state. Cancel stores it just as OK does.
    if (deleteSourceCheck_->isVisible())
        g_checked = deleteSourceCheck_->isChecked();
    TSkinForm::done(result);
}

// The dialog lives only for this call, which blocks until it is closed; without a parent it
// attaches to the active window.
int ShowMessageDialog(const QString& text, int mode, QWidget* parent) {
    TMessageDialog dialog(text, mode, parent ? parent : QApplication::activeWindow());
    return dialog.exec();
}

// Gives the state left by the last question that showed the check box, or true before the first
// one. Read it right after a mode 2 dialog: modes 0 and 1 leave an older answer in place.
bool MessageDialogChecked() {
    return g_checked;
}
