/*
 * Builds a skinned window around one button whose click opens the Guide link; the button belongs
 * to the dialog and goes with it.
 */
#include "dialogs/HelpDialog.h"

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "dialogs/WebLinks.h"

THelpDialog::THelpDialog(QWidget* parent) : TSkinForm(parent, "TForm_help", 500, 330, 11, true) {
    setObjectName("helpDialog");
    setWindowTitle("Help Center");
    AddCloseButton("TForm_help.Close", 470, 1);

    auto* guide = new TGlimButton(this);
    guide->setObjectName("guideButton");
    guide->setGeometry(204, 218, 239, 50);
    guide->setPicture(SkinPicture("TForm_help.GuideButton"));
    // The caption is set only when the skin has no picture for the button.
    if (guide->Picture().isNull())
        guide->setMYText("User Guide");
    guide->setToolTip("Open the online user guide");
    connect(guide, &TGlimButton::OnClick, this, [] { OpenWebLink("Guide"); });
}
