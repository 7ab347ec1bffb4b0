/*
 * Shows a picture that fades in, holds and fades out in a modal frameless window. The fader holds
 * the whole state of the fade and knows nothing of windows or timers; the dialog feeds it timer
 * ticks and mouse clicks. Apply then turns the returned action into opacity, a repaint or the
 * closing of the dialog, and sets both timers to match the fader. Showing the window starts the
 * fade, and hiding it stops the timers and gives the cursor back.
 */
#include "mainwindow/SplashScreen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "controls/Skin.h"
#include "platform/AppPaths.h"

void TSplashFader::Start() {
    alpha_ = 0;
    in_ = true;
    step_ = true;
    hold_ = false;
}

// Each tick records the alpha to draw, then moves on. Fading in draws 0, 15, up to 255 in 18 ticks
// and leaves alpha at 270; the 19th tick starts the hold. Fading out draws 255, 245, down to 5,
// where alpha becomes -5 and the result is Close.
TSplashFader::Action TSplashFader::Tick() {
    if (!step_)
        return None;
    if (alpha_ >= 256) {
        // Back from 270 to full, so that the fade out starts at 255.
        alpha_ = 255;
        step_ = false;
        hold_ = true;
        return StartHold;
    }
    drawn_ = (alpha_ < 0 || alpha_ > 255) ? 255 : alpha_;
    alpha_ += in_ ? 15 : -10;
    if (alpha_ < 0) {
        step_ = false;
        return Close;
    }
    return Draw;
}

void TSplashFader::HoldElapsed() {
    // Without a hold there is nothing to end, so a late call changes nothing.
    if (!hold_)
        return;
    hold_ = false;
    in_ = false;
    step_ = true;
}

// A click ends a hold, or cuts a fade in short by jumping to full and holding; during the fade out
// it does nothing.
TSplashFader::Action TSplashFader::ClickDuringFade(bool press) {
    if (hold_) {
        HoldElapsed();
        return None;
    }
    if (step_ && in_) {
        alpha_ = 255;
        step_ = false;
        hold_ = true;
        if (press) {
            drawn_ = 255;
            return Draw;
        }
    }
    return None;
}

TSplashFader::Action TSplashFader::MouseDown() {
    // Noted before ClickDuringFade, which clears step_ when it jumps.
    pressJumped_ = step_ && in_;
    return ClickDuringFade(true);
}

void TSplashFader::MouseUp() {
    // The release of the click that jumped to full opacity belongs to that click: hold first.
    if (pressJumped_) {
        pressJumped_ = false;
        return;
    }
    ClickDuringFade(false);
}

TSplashScreen::TSplashScreen(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Ravelstone"));
    resize(420, 160);
    picture_ = LoadPicture(platform::ProgramFolder() + QStringLiteral("App_date.dat"), "PNG").toImage();
    if (!picture_.isNull())
        setFixedSize(LogicalSize(picture_));
    Timer1.setInterval(StepMs);
    Timer2.setInterval(HoldMs);
    Timer2.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TSplashScreen::Timer1Timer);
    connect(&Timer2, &QTimer::timeout, this, &TSplashScreen::Timer2Timer);
}

int TSplashScreen::exec() {
    // Nothing to show: the program goes on at once rather than waiting on an empty window.
    if (picture_.isNull())
        return QDialog::Rejected;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    return QDialog::exec();
}

// Must follow every change to the fader, with None when there is nothing to draw, since the timers
// are started and stopped here. A timer already in the right state is left alone, because start()
// would begin its interval again.
void TSplashScreen::Apply(TSplashFader::Action action) {
    switch (action) {
    case TSplashFader::Draw:
        setWindowOpacity(fader_.DrawnAlpha() / 255.0);
        update();
        break;
    case TSplashFader::StartHold:
        break;
    case TSplashFader::Close:
        setWindowOpacity(fader_.DrawnAlpha() / 255.0);
        accept();
        break;
    case TSplashFader::None:
        break;
    }
    // The timers follow the fader.
    if (fader_.StepRunning() != Timer1.isActive())
        fader_.StepRunning() ? Timer1.start() : Timer1.stop();
    if (fader_.HoldRunning() != Timer2.isActive())
        fader_.HoldRunning() ? Timer2.start() : Timer2.stop();
}

void TSplashScreen::Timer1Timer() {
    Apply(fader_.Tick());
}

void TSplashScreen::Timer2Timer() {
    fader_.HoldElapsed();
    Apply(TSplashFader::None);
}

void TSplashScreen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as after minimizing, and must not
    // restart the fade.
    if (event->spontaneous())
        return;
    // Override cursors stack, so the flag pairs each one set with a single restore in hideEvent.
    if (!cursorSet_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet_ = true;
    }
    // Invisible until the first tick, so the picture does not flash at full strength.
    setWindowOpacity(0);
    fader_.Start();
    Apply(TSplashFader::None);
}

void TSplashScreen::hideEvent(QHideEvent* event) {
    Timer1.stop();
    Timer2.stop();
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    QDialog::hideEvent(event);
}

void TSplashScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode replaces the old pixels with transparent ones; blending transparent over them
    // would leave them as they were.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(0, 0, picture_);
}

void TSplashScreen::mousePressEvent(QMouseEvent* event) {
    Apply(fader_.MouseDown());
    event->accept();
}

void TSplashScreen::mouseReleaseEvent(QMouseEvent* event) {
    fader_.MouseUp();
    Apply(TSplashFader::None);
    event->accept();
}
