/*
 * Shows a fixed message and a percentage bar. The bar itself holds the progress, so SetProgress
 * and Progress are just its two ends.
 */
#include "dialogs/SubtitleWaitDialog.h"

#include <QProgressBar>

#include "controls/GlimLabel.h"

TSubtitleWaitDialog::TSubtitleWaitDialog(QWidget* parent)
    : TSkinForm(parent, "TForm_sub_wait", 358, 85, 11, true) {
    setObjectName("subtitleWaitDialog");
    setWindowTitle("Loading subtitles");
    auto* label = new TGlimLabel("Load subtitles will takes about 15 seconds.", this);
    label->setObjectName("messageLabel");
    label->setGeometry(19, 14, 321, 18);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setGeometry(19, 39, 321, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
}

// Reset before the base class handles the event, so a second run does not begin with the last
// one's value.
void TSubtitleWaitDialog::showEvent(QShowEvent* event) {
    progressBar_->setValue(0);
    TSkinForm::showEvent(event);
}

// QProgressBar ignores values outside its range: 120 leaves the bar as it was.
void TSubtitleWaitDialog::SetProgress(int percent) {
    progressBar_->setValue(percent);
}

int TSubtitleWaitDialog::Progress() const {
    return progressBar_->value();
}
