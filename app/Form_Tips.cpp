/*
 * Asks or tells the user something through one reused modal dialog. ShowTips stores mode and text,
 * then runs exec(); showEvent lays out the buttons for that mode and copies the text into the
 * memo, so both must be set before the dialog appears. The buttons, Return and reject() all end in
 * done(), whose code exec() hands back.
 */
#include "Form_Tips.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "GlimButton.h"
#include "Skin.h"
#include "Theme.h"

namespace {
constexpr int kButtonY = 172;
}

TForm_Tips::TForm_Tips(QWidget* parent) : TSkinForm(parent, "TForm_Tips", 400, 210, 11, true) {
    setWindowTitle("Tips");

    close_button = AddCloseButton("TForm_Tips.Close", 370, 1);

    OK_BUTTON = new TGlimButton(this);
    OK_BUTTON->setPicture(SkinPicture("TForm_Tips.OK_BUTTON"));
    OK_BUTTON->setGeometry(270, kButtonY, 80, 23);
    connect(OK_BUTTON, &TGlimButton::OnClick, this, [this] { done(ResultOK); });

    CANCEL_BUTTON = new TGlimButton(this);
    CANCEL_BUTTON->setPicture(SkinPicture("TForm_Tips.CANCEL_BUTTON"));
    CANCEL_BUTTON->setGeometry(306, kButtonY, 80, 23);
    connect(CANCEL_BUTTON, &TGlimButton::OnClick, this, [this] { done(ResultCancel); });
    // Without pictures the buttons still say what they do.
    if (OK_BUTTON->Picture().isNull())
        OK_BUTTON->setMYText("OK");
    if (CANCEL_BUTTON->Picture().isNull())
        CANCEL_BUTTON->setMYText("Cancel");

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(40, 61, 329, 65);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setStyleSheet("QPlainTextEdit { background: transparent; border: none; padding: 0; }");
    Memo1->setFont(theme::UiFont(13));
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    CheckBox1 = new QCheckBox("I would like to delete source video file.", this);
    CheckBox1->setGeometry(40, 136, 329, 20);
    // Ticked once here and not reset on show, so a later question starts with the user's last
    // choice.
    CheckBox1->setChecked(true);
    CheckBox1->setFocusPolicy(Qt::NoFocus);
    CheckBox1->setCursor(Qt::PointingHandCursor);
}

// With buttons 80 wide, OK at 270 reaches 350 and would cover Cancel at 306, so mode 0 hides
// Cancel. The question modes move OK to 206, ending at 286, 20 pixels before Cancel.
void TForm_Tips::ArrangeButtons() {
    if (FTag >= 0 && FTag <= 2) {
        const QPixmap face = SkinPicture(FTag == 0 ? "TForm_Tips" : "TForm_Tips.Question");
        if (!face.isNull())
            setBackground(face);
    }
    switch (FTag) {
    case 0:
        OK_BUTTON->move(270, kButtonY);
        CANCEL_BUTTON->hide();
        CheckBox1->hide();
        break;
    case 1:
    case 2:
        OK_BUTTON->move(206, kButtonY);
        CANCEL_BUTTON->move(306, kButtonY);
        CANCEL_BUTTON->show();
        CheckBox1->setVisible(FTag == 2);
        break;
    default:
        break;
    }
}

void TForm_Tips::FillMemo() {
    Memo1->clear();
    Memo1->setPlainText(FText.split('\r').join('\n'));
}

void TForm_Tips::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // must not lay out the dialog again.
    if (!event->spontaneous()) {
        setResult(0);
        ArrangeButtons();
        FillMemo();
    }
    TSkinForm::showEvent(event);
    raise();
    activateWindow();
}

// QDialog's own reject() would give 0, which is neither result. ResultCancel equals
// QDialog::Accepted, so compare answers with ResultOK.
void TForm_Tips::reject() {
    done(ResultCancel);
}

void TForm_Tips::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(ResultOK);
        return;
    }
    TSkinForm::keyPressEvent(event);
}

TForm_Tips& Form_Tips() {
    // Lives until the program ends, like every window of the program.
    static TForm_Tips* form = new TForm_Tips;
    return *form;
}

int ShowTips(const QString& text, int mode) {
    TForm_Tips& tips = Form_Tips();
    tips.FTag = mode;
    tips.setText(text);
    return tips.exec();
}

bool TipsChecked() {
    return Form_Tips().CheckBox1->isChecked();
}
