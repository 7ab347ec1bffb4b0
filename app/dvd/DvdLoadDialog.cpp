/*
 * Builds a small skinned window with two radio buttons and a check box, and starts it from the
 * stored choice. The answers are written in OnOkClicked, just before the dialog is accepted, so a
 * rejected dialog leaves the settings as they were. AllTitles reads the radio button itself, not
 * the setting.
 */
#include "dvd/DvdLoadDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/Settings.h"

TDvdLoadDialog::TDvdLoadDialog(QWidget* parent) : TSkinForm(parent, "TForm_loaddvd", 352, 151, 9) {
    setObjectName(QStringLiteral("dvdLoadDialog"));
    setWindowTitle(QStringLiteral("Load DVD"));
    setStyleSheet(SkinStyleSheet());
    setKeyResults(0, QDialog::Rejected);
    AddCloseButton(QStringLiteral("TForm_loaddvd.Close"), 324, 3);

    mainMovieRadio_ = new QRadioButton(QStringLiteral("Main Movie (Recommend)"), this);
    mainMovieRadio_->setObjectName(QStringLiteral("mainMovieRadio"));
    mainMovieRadio_->setGeometry(28, 44, 200, 22);
    allTitlesRadio_ = new QRadioButton(QStringLiteral("All Movies"), this);
    allTitlesRadio_->setObjectName(QStringLiteral("allTitlesRadio"));
    allTitlesRadio_->setGeometry(28, 70, 200, 22);
    mainMovieRadio_->setChecked(true);
    // Both radio buttons share a parent, so Qt unchecks the main movie when this one is checked.
    if (ReadSettingBool(setting::LoadDVDMode))
        allTitlesRadio_->setChecked(true);

    // The box's own text is its label: a click on it toggles the box.
    dontShowCheck_ = new QCheckBox(QStringLiteral("Don't Show it Again"), this);
    dontShowCheck_->setObjectName(QStringLiteral("dontShowCheck"));
    dontShowCheck_->setGeometry(28, 116, 180, 22);
    for (QWidget* w : {static_cast<QWidget*>(mainMovieRadio_), static_cast<QWidget*>(allTitlesRadio_),
                       static_cast<QWidget*>(dontShowCheck_)})
        w->setFont(theme::UiFont(12));

    auto* ok = new TGlimButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(252, 114, 80, 23);
    ok->setPicture(SkinPicture(QStringLiteral("TForm_loaddvd.OK_BUTTON")));
    // Without a skin picture the button falls back to a text label.
    if (ok->Picture().isNull())
        ok->setMYText(QStringLiteral("OK"));
    connect(ok, &TGlimButton::OnClick, this, &TDvdLoadDialog::OnOkClicked);
}

bool TDvdLoadDialog::AllTitles() const {
    return allTitlesRadio_->isChecked();
}

void TDvdLoadDialog::OnOkClicked() {
    WriteSetting(setting::LoadDVDMode, AllTitles() ? 1 : 0);
    // The stored value is the reverse of the box: ticked writes 0, which means no more asking, and
    // unticked writes 1.
    WriteSetting(setting::LoadDVDTip, dontShowCheck_->isChecked() ? 0 : 1);
    accept();
}
