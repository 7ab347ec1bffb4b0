#include "GlimButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "Blend.h"
#include "Theme.h"

namespace {
constexpr int kFadeStep = 10;
constexpr int kFadeIntervalMs = 10;
} // namespace

TGlimButton::TGlimButton(QWidget* parent) : QWidget(parent), FTextColor(theme::Text) {
    resize(105, 105);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    FFadeTimer.setInterval(kFadeIntervalMs);
    connect(&FFadeTimer, &QTimer::timeout, this, &TGlimButton::FadeTick);
}

void TGlimButton::setPicture(const QPixmap& picture) {
    FPicture = picture;
    const QImage strip = picture.toImage();
    for (int i = 0; i < 4; ++i)
        FFrames[i] = skin::StripFrame(strip, i);
    if (!picture.isNull() && picture.width() >= 4) {
        resize(picture.width() / 4, picture.height());
        FAni = true;
    }
    update();
}

void TGlimButton::setAni(bool ani) {
    FAni = ani;
    if (!ani)
        StopFade();
}

void TGlimButton::setMYText(const QString& text) {
    FText = text;
    update();
}

void TGlimButton::setMYTextColor(const QColor& color) {
    FTextColor = color;
    update();
}

int TGlimButton::ShownFrame() const {
    return isEnabled() ? RestFrame() : 3;
}

void TGlimButton::StartFade(bool in) {
    FFadingIn = in;
    FFadingOut = !in;
    FFadeTimer.start();
}

void TGlimButton::StopFade() {
    FFadeTimer.stop();
    FFadingIn = FFadingOut = false;
}

void TGlimButton::FadeTick() {
    if (FFadingIn)
        FLevel += kFadeStep;
    else if (FFadingOut)
        FLevel -= kFadeStep;
    if (FLevel > 255 || FLevel < 0) {
        const bool in = FFadingIn;
        FLevel = in ? 255 : 0;
        FFrame = in ? 1 : 0;
        StopFade();
    }
    update();
}

void TGlimButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int frame = ShownFrame();
    if (frame != 3 && FFadeTimer.isActive()) {
        if (!FFrames[0].isNull())
            p.drawImage(0, 0, skin::BlendFrames(FFrames[1], FFrames[0], FLevel));
    } else if (!FFrames[frame].isNull()) {
        p.drawImage(0, 0, FFrames[frame]);
    }
    DrawCaption(p);
}

void TGlimButton::DrawCaption(QPainter& p) const {
    if (FText.isEmpty())
        return;
    p.setFont(theme::UiFont(14, true));
    p.setPen(isEnabled() ? CaptionColor() : theme::TextDisabled);
    const QFontMetrics fm(p.font());
    const int x = width() / 2 - fm.horizontalAdvance(FText) / 2 - 20;
    p.drawText(x, 9 + fm.ascent(), FText);
}

void TGlimButton::enterEvent(QEnterEvent* event) {
    if (CanFade()) {
        StartFade(true);
    } else if (isEnabled()) {
        FFrame = 1;
        update();
    }
    emit OnMouseEnter();
    QWidget::enterEvent(event);
}

void TGlimButton::leaveEvent(QEvent* event) {
    if (CanFade()) {
        StartFade(false);
    } else if (isEnabled()) {
        FFrame = 0;
        update();
    }
    emit OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TGlimButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        FLevel = 255;
        FFrame = 2;
        FPressed = true;
        update();
    }
    emit OnMouseDown(event);
}

void TGlimButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        event->button() == Qt::LeftButton && FPressed && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        StopFade();
        FFrame = 1;
        FPressed = false;
        update();
    }
    emit OnMouseUp(event);
    if (click)
        emit OnClick();
}

void TGlimButton::mouseMoveEvent(QMouseEvent* event) {
    emit OnMouseMove(event);
}

void TGlimButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        StopFade();
        FFrame = 0;
        FLevel = 0;
        FPressed = false;
        update();
    }
    QWidget::changeEvent(event);
}

TGlimButton_trun::TGlimButton_trun(QWidget* parent) : TGlimButton(parent) {}

void TGlimButton_trun::setDown(bool down) {
    FDown = down;
    StopFade();
    FFrame = down ? 2 : 0;
    FLevel = 0;
    update();
}

QColor TGlimButton_trun::CaptionColor() const {
    return FBright ? QColor(255, 255, 255) : QColor(200, 200, 200);
}

void TGlimButton_trun::enterEvent(QEnterEvent* event) {
    FBright = true;
    if (!FDown) {
        FFrame = 1;
        if (CanFade())
            StartFade(true);
    }
    update();
    emit OnMouseEnter();
    QWidget::enterEvent(event);
}

void TGlimButton_trun::leaveEvent(QEvent* event) {
    FBright = false;
    if (!FDown) {
        FFrame = 0;
        if (CanFade())
            StartFade(false);
    }
    update();
    emit OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TGlimButton_trun::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        FDown = !FDown;
        FFrame = FDown ? 2 : 1;
        FLevel = FDown ? 0 : 255;
        FPressed = true;
        FBright = true;
        update();
    }
    emit OnMouseDown(event);
}

void TGlimButton_trun::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        event->button() == Qt::LeftButton && FPressed && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        StopFade();
        if (!FDown)
            FFrame = 1;
        FPressed = false;
        FBright = true;
        update();
    }
    emit OnMouseUp(event);
    if (click)
        emit OnClick();
}
