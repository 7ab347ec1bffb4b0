/*
 * Shows a window whose main button opens the online guide through OpenWebLink. Form_help() builds
 * it on the first call and returns the same window afterwards.
 */
#include "Form_help.h"

#include "GlimButton.h"
#include "Skin.h"
#include "WebLinks.h"

TForm_help::TForm_help(QWidget* parent) : TSkinForm(parent, "TForm_help", 500, 330, 11, true) {
    setWindowTitle("Help Center");
    close_button = AddCloseButton("TForm_help.Close", 470, 1);

    guide_button = new TGlimButton(this);
    guide_button->setGeometry(204, 218, 239, 50);
    guide_button->setPicture(SkinPicture("TForm_help.GuideButton"));
    // The caption stands in for the picture when the skin has none.
    if (guide_button->Picture().isNull())
        guide_button->setMYText("User Guide");
    guide_button->setToolTip("Open the online user guide");
    connect(guide_button, &TGlimButton::OnClick, this, [] { OpenWebLink("Guide"); });
}

TForm_help& Form_help() {
    static TForm_help* form = new TForm_help;
    return *form;
}
