/*
 * Fades a splash picture in, holds it and fades it out again, with clicks to hurry it along.
 * TSplashFader is the state machine and knows no window or timer; TLOGO_FLASH passes it ticks and
 * clicks, and Apply() turns the returned action into opacity and keeps both timers in step with
 * the fader's state.
 */
#include "LOGO_FLASH.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "AppPaths.h"

void TSplashFader::Start() {
    FAlpha = 0;
    FIn = true;
    FStep = true;
    FHold = false;
}

// Fading in draws 0, 15 and so on up to 255 in 18 ticks; alpha is then 270, so the 19th starts the
// hold. Fading out draws 255, 245 and so on down to 5, where the next value, -5, ends the splash.
TSplashFader::Action TSplashFader::Tick() {
    if (!FStep)
        return None;
    if (FAlpha >= 256) {
        FAlpha = 255;
        FStep = false;
        FHold = true;
        return StartHold;
    }
    FDrawn = (FAlpha < 0 || FAlpha > 255) ? 255 : FAlpha;
    FAlpha += FIn ? 15 : -10;
    if (FAlpha < 0) {
        FStep = false;
        return Close;
    }
    return Draw;
}

void TSplashFader::HoldElapsed() {
    // Does nothing outside the hold, so a stray call cannot restart the fade.
    if (!FHold)
        return;
    FHold = false;
    FIn = false;
    FStep = true;
}

// A click in the hold starts the fade-out at once, one in the fade-in jumps to full opacity, and
// one in the fade-out is ignored.
TSplashFader::Action TSplashFader::ClickDuringFade(bool press) {
    if (FHold) {
        HoldElapsed();
        return None;
    }
    if (FStep && FIn) {
        FAlpha = 255;
        FStep = false;
        FHold = true;
        if (press) {
            FDrawn = 255;
            return Draw;
        }
    }
    return None;
}

TSplashFader::Action TSplashFader::MouseDown() {
    // Must be noted before the call below, which clears FStep.
    FPressJumped = FStep && FIn;
    return ClickDuringFade(true);
}

void TSplashFader::MouseUp() {
    // The release of the click that jumped to full opacity belongs to that click: hold first.
    if (FPressJumped) {
        FPressJumped = false;
        return;
    }
    ClickDuringFade(false);
}

TLOGO_FLASH::TLOGO_FLASH(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Ravelstone"));
    resize(420, 160);
    FPicture.load(platform::ProgramFolder() + QStringLiteral("App_date.dat"), "PNG");
    if (!FPicture.isNull())
        setFixedSize(FPicture.size());
    Timer1.setInterval(StepMs);
    Timer2.setInterval(HoldMs);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TLOGO_FLASH::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TLOGO_FLASH::Timer2Timer);
}

int TLOGO_FLASH::exec() {
    // Nothing to show: the program goes on at once rather than waiting on an empty window.
    if (FPicture.isNull())
        return QDialog::Rejected;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    return QDialog::exec();
}

void TLOGO_FLASH::Apply(TSplashFader::Action action) {
    switch (action) {
    case TSplashFader::Draw:
        setWindowOpacity(FFader.DrawnAlpha() / 255.0);
        update();
        break;
    case TSplashFader::StartHold:
        break;
    case TSplashFader::Close:
        setWindowOpacity(FFader.DrawnAlpha() / 255.0);
        accept();
        break;
    case TSplashFader::None:
        break;
    }
    // The timers follow the fader.
    if (FFader.StepRunning() != Timer1.isActive())
        FFader.StepRunning() ? Timer1.start() : Timer1.stop();
    if (FFader.HoldRunning() != Timer2.isActive())
        FFader.HoldRunning() ? Timer2.start() : Timer2.stop();
}

void TLOGO_FLASH::Timer1Timer() {
    Apply(FFader.Tick());
}

void TLOGO_FLASH::Timer2Timer() {
    FFader.HoldElapsed();
    // No action to draw; the call stops or starts the timers after the state change.
    Apply(TSplashFader::None);
}

void TLOGO_FLASH::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Override cursors form a stack, so the flag pairs each one set with a single restore in
    // hideEvent.
    if (!FCursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    }
    setWindowOpacity(0);
    FFader.Start();
    Apply(TSplashFader::None);
}

void TLOGO_FLASH::hideEvent(QHideEvent* event) {
    Timer1.stop();
    Timer2.stop();
    if (FCursorSet) {
        QApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    QDialog::hideEvent(event);
}

void TLOGO_FLASH::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode overwrites the old pixels with transparency; blending a transparent colour over
    // them would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, FPicture);
}

void TLOGO_FLASH::mousePressEvent(QMouseEvent* event) {
    Apply(FFader.MouseDown());
    event->accept();
}

void TLOGO_FLASH::mouseReleaseEvent(QMouseEvent* event) {
    FFader.MouseUp();
    Apply(TSplashFader::None);
    event->accept();
}
