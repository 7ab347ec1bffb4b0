/*
 * Shows a notice with a progress bar that other code moves; the window itself never advances it.
 */
#include "Form_sub_wait.h"

#include <QProgressBar>

#include "GlimLabel.h"

TForm_sub_wait::TForm_sub_wait(QWidget* parent) : TSkinForm(parent, "TForm_sub_wait", 358, 85, 11, true) {
    setWindowTitle("Loading subtitles");
    Label1 = new TGlimLabel("Load subtitles will takes about 15 seconds.", this);
    Label1->setGeometry(19, 14, 321, 18);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(19, 39, 321, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
}

void TForm_sub_wait::showEvent(QShowEvent* event) {
    // The window is reused, so the bar is cleared before the base class handles the show, or the
    // last run's progress would remain.
    ProgressBar1->setValue(0);
    TSkinForm::showEvent(event);
}

TForm_sub_wait& Form_sub_wait() {
    static TForm_sub_wait* form = new TForm_sub_wait;
    return *form;
}
