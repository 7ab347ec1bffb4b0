/*
 * Shows one of four strip frames or, while the fade timer runs, a blend of frames 0 and 1 at
 * level_. Enter and leave events start the timer; FadeTick moves the level until it passes an end,
 * then settles frame_ and stops. Press, release and enabled changes stop the fade and set the
 * frame at once. The two-state subclass hands its mouse events straight to TMouseWidget, because
 * the handlers of TGlimButton would overwrite the frame it has chosen.
 */
#include "controls/GlimButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/Blend.h"
#include "controls/Skin.h"
#include "controls/Theme.h"

namespace {
// A full fade takes 26 ticks of 10 ms, about 260 ms.
constexpr int kFadeStep = 10;
constexpr int kFadeIntervalMs = 10;
} // namespace

TGlimButton::TGlimButton(QWidget* parent) : TMouseWidget(parent), textColor_(theme::Text) {
    resize(105, 105);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    fadeTimer_.setInterval(kFadeIntervalMs);
    connect(&fadeTimer_, &QTimer::timeout, this, &TGlimButton::FadeTick);
}

// A null picture, or one under four pixels wide, gives four null frames, which paintEvent skips,
// and leaves the size and Ani as they were.
void TGlimButton::setPicture(const QPixmap& picture) {
    picture_ = picture;
    const QImage strip = picture.toImage();
    for (int i = 0; i < 4; ++i)
        frames_[i] = skin::StripFrame(strip, i);
    if (!picture.isNull() && picture.width() >= 4) {
        const QSize size = LogicalSize(picture);
        resize(size.width() / 4, size.height());
        ani_ = true;
    }
    update();
}

void TGlimButton::setAni(bool ani) {
    ani_ = ani;
    if (!ani)
        StopFade();
}

void TGlimButton::setMYText(const QString& text) {
    text_ = text;
    update();
}

void TGlimButton::setMYTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

int TGlimButton::ShownFrame() const {
    return isEnabled() ? RestFrame() : 3;
}

// The level is not reset, so a pointer that leaves halfway through a fade turns it round from the
// level reached.
void TGlimButton::StartFade(bool in) {
    fadingIn_ = in;
    fadingOut_ = !in;
    fadeTimer_.start();
}

void TGlimButton::StopFade() {
    fadeTimer_.stop();
    fadingIn_ = fadingOut_ = false;
}

void TGlimButton::FadeTick() {
    if (fadingIn_)
        level_ += kFadeStep;
    else if (fadingOut_)
        level_ -= kFadeStep;
    // The end is found by overshoot: 250 + 10 = 260 is set back to 255 and rests on frame 1, while
    // 0 - 10 is set back to 0 and rests on frame 0.
    if (level_ > 255 || level_ < 0) {
        const bool in = fadingIn_;
        level_ = in ? 255 : 0;
        frame_ = in ? 1 : 0;
        StopFade();
    }
    update();
}

void TGlimButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int frame = ShownFrame();
    if (frame != 3 && fadeTimer_.isActive()) {
        if (!frames_[0].isNull())
            p.drawImage(0, 0, skin::BlendFrames(frames_[1], frames_[0], level_));
    } else if (!frames_[frame].isNull()) {
        p.drawImage(0, 0, frames_[frame]);
    }
    DrawCaption(p);
}

void TGlimButton::DrawCaption(QPainter& p) const {
    if (text_.isEmpty())
        return;
    p.setFont(theme::UiFont(14, true));
    p.setPen(isEnabled() ? CaptionColor() : theme::TextDisabled);
    const QFontMetrics fm(p.font());
    // The caption sits 20 pixels left of centre: 40 pixels of text on a 100-pixel button start at
    // 50 - 20 - 20 = 10. The y given to drawText is the baseline, hence the added ascent.
    const int x = width() / 2 - fm.horizontalAdvance(text_) / 2 - 20;
    p.drawText(x, 9 + fm.ascent(), text_);
}

void TGlimButton::enterEvent(QEnterEvent* event) {
    if (CanFade()) {
        StartFade(true);
    } else if (isEnabled()) {
        frame_ = 1;
        update();
    }
    TMouseWidget::enterEvent(event);
}

void TGlimButton::leaveEvent(QEvent* event) {
    if (CanFade()) {
        StartFade(false);
    } else if (isEnabled()) {
        frame_ = 0;
        update();
    }
    TMouseWidget::leaveEvent(event);
}

void TGlimButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        // Leaving after the release then fades out from the full hover look.
        level_ = 255;
        frame_ = 2;
        pressed_ = true;
        update();
    }
    TMouseWidget::mousePressEvent(event);
}

void TGlimButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        frame_ = 1;
        pressed_ = false;
        update();
    }
    TMouseWidget::mouseReleaseEvent(event);
}

void TGlimButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        StopFade();
        frame_ = 0;
        level_ = 0;
        pressed_ = false;
        update();
    }
    QWidget::changeEvent(event);
}

TGlimButton_trun::TGlimButton_trun(QWidget* parent) : TGlimButton(parent) {}

void TGlimButton_trun::setDown(bool down) {
    down_ = down;
    // While the timer runs paintEvent draws the blend and ignores frame_, so a running fade would
    // hide the new state.
    StopFade();
    frame_ = down ? 2 : 0;
    level_ = 0;
    update();
}

QColor TGlimButton_trun::CaptionColor() const {
    return bright_ ? QColor(255, 255, 255) : QColor(200, 200, 200);
}

void TGlimButton_trun::enterEvent(QEnterEvent* event) {
    bright_ = true;
    if (!down_) {
        frame_ = 1;
        if (CanFade())
            StartFade(true);
    }
    update();
    TMouseWidget::enterEvent(event);
}

void TGlimButton_trun::leaveEvent(QEvent* event) {
    bright_ = false;
    if (!down_) {
        frame_ = 0;
        if (CanFade())
            StartFade(false);
    }
    update();
    TMouseWidget::leaveEvent(event);
}

// Flips on the press, not the release. A double click arrives here through the base class and so
// flips twice. The level is 255 after switching up, so that leaving fades out from hover; while
// down no fade starts.
void TGlimButton_trun::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        down_ = !down_;
        frame_ = down_ ? 2 : 1;
        level_ = down_ ? 0 : 255;
        pressed_ = true;
        bright_ = true;
        update();
    }
    TMouseWidget::mousePressEvent(event);
}

void TGlimButton_trun::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        StopFade();
        if (!down_)
            frame_ = 1;
        pressed_ = false;
        bright_ = true;
        update();
    }
    TMouseWidget::mouseReleaseEvent(event);
}
