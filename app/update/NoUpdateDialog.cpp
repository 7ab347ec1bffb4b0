/*
 * Builds a modal window with two centred lines of text and one OK button. Everything happens in
 * the constructor; the caller runs the window with exec().
 */
#include "update/NoUpdateDialog.h"

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "controls/Theme.h"

// Each label and button takes this window as its parent, so Qt deletes them with it and no
// pointers need keeping.
TNoUpdateDialog::TNoUpdateDialog(QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_nonew"), 400, 210, 9, true) {
    setObjectName(QStringLiteral("noUpdateDialog"));
    setWindowTitle(QStringLiteral("Check for Updates"));
    setDragBand(20);
    setKeyResults(QDialog::Accepted, QDialog::Rejected);
    AddCloseButton(QStringLiteral("TForm_nonew.Close"), 370, 3);

    auto* latest = new TGlimLabel(QStringLiteral("You have the latest version now!"), this);
    latest->setObjectName(QStringLiteral("latestLabel"));
    latest->setGeometry(20, 110, 360, 22);
    latest->setCenter(true);
    latest->setFont(theme::UiFont(14, true));

    auto* none = new TGlimLabel(QStringLiteral("No update is available. "), this);
    none->setObjectName(QStringLiteral("noUpdateLabel"));
    none->setGeometry(20, 134, 360, 20);
    none->setCenter(true);
    none->setFont(theme::UiFont(12));
    none->setFontColor(theme::TextDim);

    auto* ok = new TGlimButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(160, 177, 80, 23);
    ok->setCursor(Qt::PointingHandCursor);
    // A null skin picture is replaced by a drawn strip. Its 80 by 23 matches the button's geometry
    // above, so change both together.
    const QPixmap picture = SkinPicture(QStringLiteral("TForm_nonew.OK_BUTTON"));
    ok->setPicture(picture.isNull() ? CaptionButtonStrip(QSize(80, 23), QStringLiteral("OK"), true)
                                    : picture);
    connect(ok, &TGlimButton::OnClick, this, &QDialog::accept);
}
