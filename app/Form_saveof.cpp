/*
 * Lets the user type or confirm a name in one reused modal dialog. The text stays in Edit1, where
 * the caller puts the proposal before showing and reads the answer after an accepting result.
 */
#include "Form_saveof.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "GlimButton.h"
#include "Skin.h"

TForm_saveof::TForm_saveof(QWidget* parent) : TSkinForm(parent, "TForm_saveof", 400, 180) {
    setWindowTitle("Save");
    // The caller centres this dialog itself (over the settings dialog).
    setCentreOnShow(false);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(24, 84, 353, 21);
    Edit1->setMaxLength(255);

    OK_BUTTON = new TGlimButton(this);
    OK_BUTTON->setGeometry(208, 150, 80, 23);
    OK_BUTTON->setPicture(SkinPicture("TForm_saveof.OK_BUTTON"));
    connect(OK_BUTTON, &TGlimButton::OnClick, this, [this] { done(ResultOK); });

    CANCEL_BUTTON = new TGlimButton(this);
    CANCEL_BUTTON->setGeometry(304, 150, 80, 23);
    CANCEL_BUTTON->setPicture(SkinPicture("TForm_saveof.CANCEL_BUTTON"));
    connect(CANCEL_BUTTON, &TGlimButton::OnClick, this, [this] { done(ResultCancel); });
    if (OK_BUTTON->Picture().isNull())
        OK_BUTTON->setMYText("OK");
    if (CANCEL_BUTTON->Picture().isNull())
        CANCEL_BUTTON->setMYText("Cancel");
}

void TForm_saveof::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // Selecting the whole proposal lets the first key typed replace it.
    Edit1->setFocus();
    Edit1->selectAll();
}

// QDialog's own reject() would give 0, and callers take every result but 2 as accepted, so Escape
// would count as OK.
void TForm_saveof::reject() {
    done(ResultCancel);
}

void TForm_saveof::keyPressEvent(QKeyEvent* event) {
    // Return accepts from anywhere in the dialog, without the OK button having focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(ResultOK);
        return;
    }
    TSkinForm::keyPressEvent(event);
}

TForm_saveof& Form_saveof() {
    static TForm_saveof* form = new TForm_saveof;
    return *form;
}
