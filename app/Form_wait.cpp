/*
 * Plays a busy animation in a strip of a skinned window. The movie advances its frames by itself,
 * while Timer1 requests the repaints that make them visible; both run from show to hide.
 */
#include "Form_wait.h"

#include <QMovie>
#include <QPainter>

#include "Skin.h"

TForm_wait::TForm_wait(QWidget* parent) : TSkinForm(parent, "TForm_wait", 358, 85, 9, true) {
    setWindowTitle("Please wait");
    // 230 of 255 is about 90 percent opaque.
    setWindowOpacity(230.0 / 255.0);
    FMovie = new QMovie(SkinProgramFolder() + "Load.gif", "GIF", this);
    FMovie->setCacheMode(QMovie::CacheAll);
    if (!FMovie->isValid())
        qWarning("Busy animation missing or unreadable: %s", qPrintable(FMovie->fileName()));
    Timer1.setInterval(100);
    // Repaints the strip alone, about ten times a second.
    connect(&Timer1, &QTimer::timeout, this, [this] { update(FStrip); });
}

void TForm_wait::paintEvent(QPaintEvent* event) {
    TSkinForm::paintEvent(event);
    const QPixmap frame = FMovie->currentPixmap();
    // Without a readable movie there is no frame, and the plain skin shows.
    if (!frame.isNull()) {
        QPainter p(this);
        p.drawPixmap(FStrip, frame);
    }
}

void TForm_wait::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    if (FMovie->isValid())
        FMovie->start();
    Timer1.start();
}

void TForm_wait::hideEvent(QHideEvent* event) {
    Timer1.stop();
    FMovie->stop();
    TSkinForm::hideEvent(event);
}

TForm_wait& Form_wait() {
    static TForm_wait* form = new TForm_wait;
    return *form;
}
