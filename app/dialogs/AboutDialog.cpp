/*
 * Builds the window entirely in the constructor; the labels are children of the dialog and are
 * deleted with it. The address label starts hidden, with its click wired to open the Home link.
 */
#include "dialogs/AboutDialog.h"

#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/Theme.h"
#include "dialogs/WebLinks.h"

TAboutDialog::TAboutDialog(QWidget* parent) : TSkinForm(parent, "TForm_about", 500, 330, 11, true) {
    setObjectName("aboutDialog");
    setWindowTitle("About");
    AddCloseButton("TForm_about.Close", 470, 1);

    auto* version = new TGlimLabel(QStringLiteral(RAVEL_VERSION), this);
    version->setObjectName("versionLabel");
    version->setGeometry(250, 176, 120, 20);
    version->setFont(theme::UiFont(14, true));
    version->setFontColor(theme::Accent);

    auto* address = new TGlimLabel(WebLink("Home"), this);
    address->setObjectName("addressLabel");
    address->setGeometry(40, 290, 420, 18);
    address->setCenter(true);
    address->setFontColor(theme::Accent);
    address->setCursor(Qt::PointingHandCursor);
    address->hide();
    // Passing the dialog as context ends the connection when the dialog is destroyed.
    connect(address, &TGlimLabel::OnClick, this, [] { OpenWebLink("Home"); });
}
