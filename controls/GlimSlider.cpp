/*
 * Maps a value in 0..maximum_ to a pixel and back, paints the track, fill and thumb from that
 * mapping, and turns left-button presses and drags into value changes. Mouse input goes through
 * MoveTo and program calls through setValue; both return early when nothing changes, and the flag
 * of OnChanged tells them apart. XOfValue and ValueAt use the same inset of one thumb radius at
 * either end, so change them together.
 */
#include "controls/GlimSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/Theme.h"

TGlimSlider::TGlimSlider(QWidget* parent)
    : QWidget(parent), track_(theme::Border), fill_(theme::Accent), thumb_(Qt::white) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    resize(100, 16);
}

void TGlimSlider::setMaximum(int maximum) {
    // At least 1, because XOfValue divides by it.
    maximum_ = std::max(1, maximum);
    if (value_ > maximum_)
        setValue(maximum_);
    update();
}

void TGlimSlider::setValue(int value) {
    value = std::clamp(value, 0, maximum_);
    if (value == value_)
        return;
    value_ = value;
    update();
    emit OnChanged(value_, false);
}

void TGlimSlider::setColors(const QColor& track, const QColor& fill, const QColor& thumb) {
    track_ = track;
    fill_ = fill;
    thumb_ = thumb;
    update();
}

void TGlimSlider::setTrackHeight(int height) {
    trackHeight_ = std::max(1, height);
    update();
}

int TGlimSlider::ThumbRadius() const {
    // Limited by the widget's height and the track's, but never under 3: height 16 and track 4
    // give min(7, 6) = 6.
    return std::max(3, std::min(height() / 2 - 1, trackHeight_ + 2));
}

int TGlimSlider::XOfValue(int value) const {
    const int r = ThumbRadius();
    const int span = std::max(1, width() - 2 * r);
    // Adding half the divisor rounds to the nearest pixel, and 64 bits keep the product from
    // overflowing. With width 100, radius 6 and maximum 1000 the span is 88, so 500 lands on 6 +
    // 44500 / 1000 = 50.
    return r + int((qint64(std::clamp(value, 0, maximum_)) * span + maximum_ / 2) / maximum_);
}

int TGlimSlider::ValueAt(int x) const {
    const int r = ThumbRadius();
    const int span = std::max(1, width() - 2 * r);
    // The inverse of XOfValue: with the same figures x = 50 gives 44044 / 88 = 500. An x outside
    // the span clamps to 0 or the maximum.
    return std::clamp(int((qint64(x - r) * maximum_ + span / 2) / span), 0, maximum_);
}

void TGlimSlider::MoveTo(int x) {
    const int value = ValueAt(x);
    if (value == value_)
        return;
    value_ = value;
    update();
    emit OnChanged(value_, true);
}

void TGlimSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int r = ThumbRadius();
    const qreal th = trackHeight_;
    const qreal y = (height() - th) / 2.0;
    const QRectF track(r, y, std::max(0, width() - 2 * r), th);
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? track_ : track_.darker(130));
    p.drawRoundedRect(track, th / 2, th / 2);
    const int x = XOfValue(value_);
    if (isEnabled() && x > r) {
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(r, y, x - r, th), th / 2, th / 2);
    }
    if (!isEnabled())
        return;
    const qreal tr = (hover_ || dragging_) ? r : r - 1;
    p.setBrush(thumb_);
    p.setPen(QPen(fill_, 1));
    p.drawEllipse(QPointF(x, height() / 2.0), tr, tr);
}

void TGlimSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Set before the signals, so their handlers already see Dragging() as true; OnPressed still
    // finds the old value.
    dragging_ = true;
    emit OnPressed();
    MoveTo(int(event->position().x()));
    update();
}

void TGlimSlider::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        MoveTo(int(event->position().x()));
}

void TGlimSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    // The last move goes out as part of the drag, so OnReleased carries the final value.
    MoveTo(int(event->position().x()));
    dragging_ = false;
    update();
    emit OnReleased(value_);
}

void TGlimSlider::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
    emit OnMouseEnter();
}

void TGlimSlider::leaveEvent(QEvent*) {
    hover_ = false;
    update();
    emit OnMouseLeave();
}
