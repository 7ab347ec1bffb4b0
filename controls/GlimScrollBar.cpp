/*
 * A vertical scroll bar put together from four strips: two arrows of height bh1_, a track of
 * bspach_ between them, and a thumb of barh_ lying offset_ below the top of the track. position_
 * is the scroll value, offset_ the same value in pixels. Arrow and track presses set position_ and
 * derive offset_; dragging goes the other way; both report through FireChanged. Size and range
 * changes meet in ExtentsChanged, which must rebuild the thumb first because the offset depends on
 * its height.
 */
#include "controls/GlimScrollBar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "controls/Blend.h"
#include "controls/Skin.h"

namespace {

// With the 50 ms repeat timer a held press first repeats on the 11th tick, after 550 ms, and then
// on each tick.
constexpr int kRepeatDelayTicks = 10;
constexpr int kMinThumb = 20;

// A null strip gives four null frames, and paintEvent leaves such parts out.
void SplitStrip(const QPixmap& strip, QImage* frames) {
    const QImage image = strip.toImage();
    for (int i = 0; i < 4; ++i)
        frames[i] = skin::StripFrame(image, i);
}

int RoundDiv(double num, double den) {
    return static_cast<int>(std::lround(num / den));
}

} // namespace

TGlimScrollBar::TGlimScrollBar(QWidget* parent) : QWidget(parent) {
    resize(105, 105);
    setMouseTracking(true);
    fadeTimer_.setInterval(10);
    connect(&fadeTimer_, &QTimer::timeout, this, &TGlimScrollBar::FadeTick);
    repeatTimer_.setInterval(50);
    connect(&repeatTimer_, &QTimer::timeout, this, &TGlimScrollBar::RepeatTick);
}

void TGlimScrollBar::setPicture_Button1(const QPixmap& strip) {
    SplitStrip(strip, button1_);
    if (!strip.isNull()) {
        const QSize size = LogicalSize(strip);
        // Both arrows share bh1_, so the strip set last decides the height of both. It is stored
        // before the resize so that resizeEvent finds the height it expects and leaves the track
        // alone.
        bh1_ = size.height();
        resize(size.width() / 4, bspach_ + 2 * bh1_);
        ExtentsChanged();
    }
}

void TGlimScrollBar::setPicture_Button2(const QPixmap& strip) {
    SplitStrip(strip, button2_);
    if (!strip.isNull()) {
        const QSize size = LogicalSize(strip);
        bh1_ = size.height();
        resize(size.width() / 4, bspach_ + 2 * bh1_);
        ExtentsChanged();
    }
}

void TGlimScrollBar::setPicture_Space(const QPixmap& strip) {
    SplitStrip(strip, space_);
    if (!strip.isNull())
        setBSPACH(LogicalSize(strip).height());
}

void TGlimScrollBar::setPicture_Bar(const QPixmap& strip) {
    SplitStrip(strip, bar_);
    RebuildThumb();
    update();
}

void TGlimScrollBar::setBH1(int h) {
    bh1_ = qMax(0, h);
    resize(width(), bspach_ + 2 * bh1_);
    ExtentsChanged();
}

void TGlimScrollBar::setBSPACH(int h) {
    bspach_ = qMax(0, h);
    resize(width(), bspach_ + 2 * bh1_);
    ExtentsChanged();
}

void TGlimScrollBar::resizeEvent(QResizeEvent*) {
    // An owner sizing the bar to its list stretches the track.
    if (height() != bspach_ + 2 * bh1_) {
        bspach_ = qMax(0, height() - 2 * bh1_);
        ExtentsChanged();
    }
}

// Values above maxHeight_ are refused, as setMaxHeight refuses those below showHeight_. Together
// they keep showHeight_ <= maxHeight_; setRange changes both at once.
void TGlimScrollBar::setShowHeight(int value) {
    if (value > maxHeight_ || value == showHeight_)
        return;
    showHeight_ = value;
    ExtentsChanged();
}

void TGlimScrollBar::setMaxHeight(int value) {
    if (value < showHeight_ || value == maxHeight_)
        return;
    maxHeight_ = value;
    ExtentsChanged();
}

void TGlimScrollBar::setRange(int showHeight, int maxHeight) {
    maxHeight = qMax(maxHeight, showHeight);
    // The order keeps either setter from refusing its value. From 100/300 to 400/900 the maximum
    // must grow first, since 400 exceeds 300; from 100/300 to 50/80 the shown height must shrink
    // first, since 80 is below 100.
    if (showHeight > maxHeight_) {
        setMaxHeight(maxHeight);
        setShowHeight(showHeight);
    } else {
        setShowHeight(showHeight);
        setMaxHeight(maxHeight);
    }
}

// The bar hides itself when there is nothing to scroll. A position pulled back to the new end here
// is not reported through OnChanged.
void TGlimScrollBar::ExtentsChanged() {
    setVisible(showHeight_ != maxHeight_);
    RebuildThumb();
    if (position_ > Scrollable())
        position_ = qMax(0, Scrollable());
    UpdateOffset();
    update();
}

void TGlimScrollBar::RebuildThumb() {
    const int track = height() - 2 * bh1_;
    // The thumb's share of the track is that of the shown height in the whole: a track of 200 with
    // 100 of 400 shown gives 50. With 100 of 4000 it would be 5, which the minimum raises to 20.
    // Multiplying as double keeps tall lists from overflowing int.
    barh_ = maxHeight_ > 0 ? RoundDiv(double(track) * showHeight_, maxHeight_) : track;
    barh_ = qMax(barh_, kMinThumb);
    for (int i = 0; i < 4; ++i) {
        const QImage& src = bar_[i];
        if (src.isNull()) {
            thumb_[i] = QImage();
            continue;
        }
        // Caps of 5 rows top and bottom, a stretched middle and a grip centred on the thumb
        // (in the widget's units; the picture may have more pixels than that).
        const qreal r = src.devicePixelRatio();
        const QSize size = LogicalSize(src);
        const int w = size.width();
        QImage thumb(src.width(), qRound(barh_ * r), QImage::Format_ARGB32_Premultiplied);
        thumb.setDevicePixelRatio(r);
        thumb.fill(Qt::transparent);
        QPainter p(&thumb);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The source holds the top cap in rows 0 to 4, the bottom cap in rows 5 to 9 and the
        // middle in rows 10 to 14. The minimum thumb of 20 always leaves at least 10 rows of
        // middle between the caps.
        p.drawImage(QRect(0, 5, w, barh_ - 10), src, DeviceRect(QRect(0, 10, w, 5), r));
        p.drawImage(QRect(0, 0, w, 5), src, DeviceRect(QRect(0, 0, w, 5), r));
        p.drawImage(QRect(0, barh_ - 5, w, 5), src, DeviceRect(QRect(0, 5, w, 5), r));
        // The grip is the last 10 rows of the picture; under 25 rows it would overlap the caps and
        // middle.
        if (size.height() >= 25)
            p.drawImage(QRect(0, barh_ / 2 - 5, w, 10), src,
                        DeviceRect(QRect(0, size.height() - 10, w, 10), r));
        p.end();
        thumb_[i] = thumb;
    }
}

// Scales the position to the free track: with room 150 and Scrollable() 300, position 30 gives
// offset 15. The early case also avoids dividing by zero and a negative offset.
void TGlimScrollBar::UpdateOffset() {
    const int room = bspach_ - barh_;
    if (position_ == 0 || Scrollable() <= 0 || room <= 0)
        offset_ = 0;
    else
        offset_ = qBound(0, RoundDiv(double(room) * position_, Scrollable()), room);
}

void TGlimScrollBar::FireChanged() {
    int pos = position_;
    emit OnChanged(this, pos);
    // If pos and position_ differ after the signal, pos wins and is clamped without a second
    // signal. A setPosition call made inside a handler is therefore put back to pos.
    if (pos != position_) {
        position_ = qBound(0, pos, qMax(0, Scrollable()));
        UpdateOffset();
        update();
    }
}

void TGlimScrollBar::setPosition(int value) {
    if (showHeight_ == maxHeight_)
        return;
    value = qBound(0, value, qMax(0, Scrollable()));
    // An unchanged position repaints but sends no signal, so holding an arrow at the end of the
    // range stays silent.
    if (value == position_) {
        update();
        return;
    }
    position_ = value;
    UpdateOffset();
    update();
    FireChanged();
}

TGlimScrollBar::Part TGlimScrollBar::PartAt(int y) const {
    if (y <= bh1_)
        return Part::TopArrow;
    if (y >= bh1_ + bspach_)
        return Part::BottomArrow;
    if (y >= bh1_ + offset_ && y < bh1_ + offset_ + barh_)
        return Part::Thumb;
    return Part::Track;
}

// Serves the first press and each repeat, and looks up the part afresh every time. Holding the
// track thus pages towards the pointer until the thumb lies under it; the part is then Thumb,
// paging stops, and further movement drags.
void TGlimScrollBar::PressAt(int y) {
    pressPart_ = PartAt(y);
    switch (pressPart_) {
    case Part::TopArrow:
        setPosition(position_ - move_);
        break;
    case Part::BottomArrow:
        setPosition(position_ + move_);
        break;
    case Part::Track:
        setPosition(y < bh1_ + offset_ ? position_ - 2 * move_ : position_ + 2 * move_);
        break;
    default:
        break;
    }
    update();
}

void TGlimScrollBar::RepeatTick() {
    if (!pressing_)
        return;
    if (++repeatTicks_ > kRepeatDelayTicks)
        PressAt(lastY_);
}

void TGlimScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        fadeTimer_.stop();
        lastY_ = pressY_ = event->position().toPoint().y();
        pressing_ = true;
        PressAt(pressY_);
        repeatTicks_ = 0;
        if (pressPart_ != Part::Thumb)
            repeatTimer_.start();
    }
    emit OnMouseDown(event);
}

void TGlimScrollBar::mouseMoveEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    if (pressing_ && pressPart_ == Part::Thumb) {
        const int room = qMax(0, bspach_ - barh_);
        offset_ = qBound(0, offset_ + (y - lastY_), room);
        // The inverse of UpdateOffset: room 150, offset 15 and Scrollable() 300 give position 30.
        // setPosition is not used because it would derive the offset again from the rounded
        // position: with Scrollable() 3, a one-pixel move rounds to position 0 and the thumb would
        // snap back.
        position_ = (offset_ == 0 || room == 0) ? 0 : RoundDiv(double(Scrollable()) * offset_, room);
        update();
        FireChanged();
    } else if (!pressing_) {
        SetHover(PartAt(y));
    }
    // Updated during every kind of press, as RepeatTick presses again at this row.
    lastY_ = y;
}

void TGlimScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Taken before pressing_ is cleared. The state is reset before the signals go out, so
        // handlers find the bar already released.
        const bool click = pressing_ && rect().contains(event->position().toPoint());
        repeatTimer_.stop();
        repeatTicks_ = 0;
        fadeTimer_.stop();
        pressing_ = false;
        pressPart_ = Part::None;
        hoverPart_ = rect().contains(event->position().toPoint()) ? PartAt(event->position().toPoint().y())
                                                                  : Part::None;
        level_ = 255;
        update();
        emit OnMouseUp(event);
        if (click)
            emit OnClick();
        return;
    }
    emit OnMouseUp(event);
}

// There is one level for all parts, so the part just left drops to its normal frame at once while
// the new one fades in from 0.
void TGlimScrollBar::SetHover(Part part) {
    if (part == hoverPart_)
        return;
    hoverPart_ = part;
    if (ani_ && isEnabled() && part != Part::None) {
        level_ = 0;
        fadingIn_ = true;
        fadeTimer_.start();
    } else {
        fadeTimer_.stop();
        level_ = 255;
    }
    update();
}

void TGlimScrollBar::FadeTick() {
    level_ += fadingIn_ ? 10 : -10;
    if (level_ > 255 || level_ < 0) {
        level_ = fadingIn_ ? 255 : 0;
        // The part is kept until the fade-out ends, since PartImage blends only the part named by
        // hoverPart_.
        if (!fadingIn_)
            hoverPart_ = Part::None;
        fadeTimer_.stop();
    }
    update();
}

void TGlimScrollBar::enterEvent(QEnterEvent* event) {
    if (!pressing_)
        SetHover(PartAt(event->position().toPoint().y()));
    emit OnMouseEnter();
}

void TGlimScrollBar::leaveEvent(QEvent*) {
    // During a press the look stays as it is; the release then sets the hover part from the
    // pointer's place.
    if (!pressing_) {
        if (ani_ && isEnabled() && hoverPart_ != Part::None) {
            fadingIn_ = false;
            fadeTimer_.start();
        } else {
            fadeTimer_.stop();
            hoverPart_ = Part::None;
        }
        update();
    }
    emit OnMouseLeave();
}

// Cancels a press in progress, so a held arrow stops scrolling once the bar is disabled.
void TGlimScrollBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        repeatTimer_.stop();
        fadeTimer_.stop();
        pressing_ = false;
        hoverPart_ = Part::None;
        update();
    }
    QWidget::changeEvent(event);
}

// The first matching state wins: disabled, pressed, hovered, normal. A finished fade returns the
// hover frame itself and skips the blend, which ends a step short of it.
QImage TGlimScrollBar::PartImage(Part part, const QImage* frames) const {
    if (!isEnabled())
        return frames[3];
    if (pressing_ && pressPart_ == part)
        return frames[2];
    if (hoverPart_ == part) {
        if (level_ >= 255)
            return frames[1];
        if (!frames[0].isNull() && level_ > 0)
            return skin::BlendFrames(frames[1], frames[0], level_);
    }
    return frames[0];
}

void TGlimScrollBar::paintEvent(QPaintEvent*) {
    QImage buffer = ScaledBuffer(width(), height());
    buffer.fill(Qt::transparent);
    {
        QPainter p(&buffer);
        const QImage top = PartImage(Part::TopArrow, button1_);
        if (!top.isNull())
            p.drawImage(0, 0, top);
        const QImage track = PartImage(Part::Track, space_);
        if (!track.isNull())
            p.drawImage(QRect(0, bh1_, width(), bspach_), track);
        // Drawn after the track so that it lies on top of it.
        const QImage thumb = PartImage(Part::Thumb, thumb_);
        if (!thumb.isNull())
            p.drawImage(0, bh1_ + offset_, thumb);
        const QImage bottom = PartImage(Part::BottomArrow, button2_);
        if (!bottom.isNull())
            p.drawImage(0, bh1_ + bspach_, bottom);
    }
    QPainter(this).drawImage(0, 0, buffer);
}
