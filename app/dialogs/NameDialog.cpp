/*
 * Lets the user type a name and confirm or cancel it. The line edit is the only store of the name:
 * SetName puts the proposal in before showing, and Name reads back what is there, even after
 * Cancel, so the caller must look at the result first. An empty name is accepted as well.
 */
#include "dialogs/NameDialog.h"

#include <QLineEdit>

#include "controls/GlimButton.h"
#include "controls/Skin.h"

TNameDialog::TNameDialog(QWidget* parent) : TSkinForm(parent, "TForm_saveof", 400, 180) {
    setObjectName("nameDialog");
    setWindowTitle("Save");
    setKeyResults(ResultOK, ResultCancel);
    // The caller centres this dialog itself (over the settings dialog).
    setCentreOnShow(false);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setObjectName("nameEdit");
    nameEdit_->setGeometry(24, 84, 353, 21);
    // The limit also cuts a longer proposal passed to SetName.
    nameEdit_->setMaxLength(255);

    auto* ok = new TGlimButton(this);
    ok->setObjectName("okButton");
    ok->setGeometry(208, 150, 80, 23);
    ok->setPicture(SkinPicture("TForm_saveof.OK_BUTTON"));
    connect(ok, &TGlimButton::OnClick, this, [this] { done(ResultOK); });

    auto* cancel = new TGlimButton(this);
    cancel->setObjectName("cancelButton");
    cancel->setGeometry(304, 150, 80, 23);
    cancel->setPicture(SkinPicture("TForm_saveof.CANCEL_BUTTON"));
    connect(cancel, &TGlimButton::OnClick, this, [this] { done(ResultCancel); });
    if (ok->Picture().isNull())
        ok->setMYText("OK");
    if (cancel->Picture().isNull())
        cancel->setMYText("Cancel");
}

QString TNameDialog::Name() const {
    return nameEdit_->text();
}

void TNameDialog::SetName(const QString& name) {
    nameEdit_->setText(name);
}

// The proposal is selected whole, so typing at once replaces it.
void TNameDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    nameEdit_->setFocus();
    nameEdit_->selectAll();
}
