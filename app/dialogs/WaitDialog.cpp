/*
 * Shows an animated strip over the skin while other work goes on. The movie moves through its
 * frames at its own pace, and the timer repaints the strip ten times a second with whichever frame
 * is current. Both run only from showEvent to hideEvent, and both need a running event loop to
 * move on.
 */
#include "dialogs/WaitDialog.h"

#include <QFileInfo>
#include <QMovie>
#include <QPainter>

#include "controls/Skin.h"

TWaitDialog::TWaitDialog(QWidget* parent) : TSkinForm(parent, "TForm_wait", 358, 85, 9, true) {
    setObjectName("waitDialog");
    setWindowTitle("Please wait");
    setWindowOpacity(230.0 / 255.0);
    // The frames are drawn into the strip's rectangle: the twice as large animation is crisp
    // at twice the scale.
    const QString twice = SkinProgramFolder() + "Load@2x.gif";
    movie_ = new QMovie(PictureScale() > 1.5 && QFileInfo::exists(twice) ? twice
                                                                         : SkinProgramFolder() + "Load.gif",
                        "GIF", this);
    movie_->setCacheMode(QMovie::CacheAll);
    // A missing animation is not fatal: showEvent then leaves the movie alone and the window shows
    // without it.
    if (!movie_->isValid())
        qWarning("Busy animation missing or unreadable: %s", qPrintable(movie_->fileName()));
    redrawTimer_.setInterval(100);
    connect(&redrawTimer_, &QTimer::timeout, this, [this] { update(strip_); });
}

void TWaitDialog::paintEvent(QPaintEvent* event) {
    TSkinForm::paintEvent(event);
    const QPixmap frame = movie_->currentPixmap();
    if (!frame.isNull()) {
        QPainter p(this);
        p.drawPixmap(strip_, frame);
    }
}

void TWaitDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    if (movie_->isValid())
        movie_->start();
    redrawTimer_.start();
}

void TWaitDialog::hideEvent(QHideEvent* event) {
    redrawTimer_.stop();
    movie_->stop();
    TSkinForm::hideEvent(event);
}
