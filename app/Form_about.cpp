/*
 * Builds a fixed window with a version text and a web address, created on the first call to
 * Form_about() and reused after that.
 */
#include "Form_about.h"

#include "GlimButton.h"
#include "GlimLabel.h"
#include "Theme.h"
#include "WebLinks.h"

TForm_about::TForm_about(QWidget* parent) : TSkinForm(parent, "TForm_about", 500, 330, 11, true) {
    setWindowTitle("About");
    close_button = AddCloseButton("TForm_about.Close", 470, 1);

    // The update check reads this text too, so it must stay a plain version number.
    ver = new TGlimLabel("7.6", this);
    ver->setGeometry(250, 176, 120, 20);
    ver->setFont(theme::UiFont(14, true));
    ver->setFontColor(theme::Accent);

    web_label = new TGlimLabel(WebLink("Home"), this);
    web_label->setGeometry(40, 290, 420, 18);
    web_label->setCenter(true);
    web_label->setFontColor(theme::Accent);
    web_label->setCursor(Qt::PointingHandCursor);
    // Hidden, yet fully wired: showing it is enough to make the link work.
    web_label->hide();
    connect(web_label, &TGlimLabel::OnClick, this, [] { OpenWebLink("Home"); });
}

TForm_about& Form_about() {
    static TForm_about* form = new TForm_about;
    return *form;
}
