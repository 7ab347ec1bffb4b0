/*
 * Shows an update notice's message and link, and opens the link when asked. The constructor builds
 * all labels and buttons from its two arguments, and nothing changes them later. The link label
 * and the download button share OpenLink, but only the button also closes the window; the link
 * label and the update log button leave it open.
 */
#include "update/UpdateAvailableDialog.h"

#include <QLabel>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "dialogs/WebLinks.h"
#include "platform/ShellOpen.h"
#include "update/UpdateCheck.h"

namespace {

// Takes the skin's picture if there is one, else draws an 80 by 23 strip with the caption. The
// caption and accent matter only for the drawn strip. Both strings are read as Latin-1.
QPixmap ButtonPicture(const char* name, const char* caption, bool accent) {
    const QPixmap skin = SkinPicture(QLatin1String(name));
    return skin.isNull() ? CaptionButtonStrip(QSize(80, 23), QLatin1String(caption), accent) : skin;
}

} // namespace

// link_ is set before the body runs, because the labels and the button's picture below are chosen
// from it.
TUpdateAvailableDialog::TUpdateAvailableDialog(const QString& message, const QString& link, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_havenew"), 400, 210, 9, true), link_(link) {
    setObjectName(QStringLiteral("updateAvailableDialog"));
    setWindowTitle(QStringLiteral("New Version"));
    setDragBand(20);
    setKeyResults(0, 0);
    AddCloseButton(QStringLiteral("TForm_havenew.Close"), 370, 3);

    messageLabel_ = new QLabel(message.trimmed(), this);
    messageLabel_->setObjectName(QStringLiteral("messageLabel"));
    messageLabel_->setGeometry(48, 40, 330, 84);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    messageLabel_->setTextFormat(Qt::PlainText); // the server's text is never markup
    messageLabel_->setFont(theme::UiFont(13));

    linkLabel_ = new TGlimLabel(link_, this);
    linkLabel_->setObjectName(QStringLiteral("linkLabel"));
    linkLabel_->setGeometry(48, 126, 330, 18);
    QFont underlined = theme::UiFont(12);
    underlined.setUnderline(true);
    linkLabel_->setFont(underlined);
    linkLabel_->setFontColor(theme::Accent);
    linkLabel_->setToolTip(link_);
    // The hand cursor appears only when a click would do something; with an empty link, OpenLink
    // returns without effect.
    if (!link_.isEmpty())
        linkLabel_->setCursor(Qt::PointingHandCursor);
    connect(linkLabel_, &TGlimLabel::OnClick, this, &TUpdateAvailableDialog::OpenLink);

    // Where the link leads, in plain words, so a changed address shows.
    hostLabel_ = new TGlimLabel(
        link_.isEmpty() ? QString() : QStringLiteral("Download from: ") + LinkHost(link_), this);
    hostLabel_->setObjectName(QStringLiteral("hostLabel"));
    hostLabel_->setGeometry(48, 146, 330, 18);
    hostLabel_->setFont(theme::UiFont(11));
    hostLabel_->setFontColor(theme::TextDim);

    downloadButton_ = new TGlimButton(this);
    downloadButton_->setObjectName(QStringLiteral("downloadButton"));
    downloadButton_->setGeometry(216, 177, 80, 23);
    downloadButton_->setCursor(Qt::PointingHandCursor);
    // Without a link the button reads OK and merely closes the window: its handler still runs
    // OpenLink, which does nothing, and then accept().
    if (link_.isEmpty())
        downloadButton_->setPicture(ButtonPicture("TForm_havenew.OK_BUTTON", "OK", true));
    else
        downloadButton_->setPicture(ButtonPicture("TForm_havenew.Download", "Download", true));
    connect(downloadButton_, &TGlimButton::OnClick, this, [this] {
        OpenLink();
        accept();
    });

    updateLogButton_ = new TGlimButton(this);
    updateLogButton_->setObjectName(QStringLiteral("updateLogButton"));
    updateLogButton_->setGeometry(306, 177, 80, 23);
    updateLogButton_->setCursor(Qt::PointingHandCursor);
    updateLogButton_->setPicture(ButtonPicture("TForm_havenew.UpdateLog", "Update Log", false));
    // The log page is looked up by a fixed name among the program's web links, so it does not
    // depend on the notice's link.
    connect(updateLogButton_, &TGlimButton::OnClick, this, [] { OpenWebLink(QStringLiteral("UpdateLog")); });
}

// Only emptiness is tested here; that the link is http or https is a precondition of the
// constructor.
void TUpdateAvailableDialog::OpenLink() {
    if (!link_.isEmpty())
        platform::ShellOpen(link_);
}
