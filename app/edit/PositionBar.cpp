/*
 * Draws a slider and converts between its thumb offset in pixels and a time in microseconds.
 * SetPosition moves the thumb silently, while a drag or a click on the rail goes through
 * MoveThumb, which emits Seeking. During a drag SetPosition is ignored, so position updates can't
 * pull the thumb from under the pointer. Presses and positions have no effect until a positive
 * duration is set.
 */
#include "edit/PositionBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/Theme.h"

TPositionBar::TPositionBar(QWidget* parent) : QWidget(parent) {
    // One thumb wider than the travel, so the thumb still fits at offset kTravel.
    setFixedSize(kTravel + kThumb, kThumb);
    setCursor(Qt::PointingHandCursor);
}

void TPositionBar::SetDuration(qint64 us) {
    durationUs_ = std::max<qint64>(us, 0);
}

void TPositionBar::SetPosition(qint64 us) {
    if (dragging_ || durationUs_ <= 0)
        return;
    offset_ = std::clamp(int(std::lround(double(us) * kTravel / double(durationUs_))), 0, kTravel);
    update();
}

void TPositionBar::MoveThumb(int offset) {
    offset = std::clamp(offset, 0, kTravel);
    // Moves that leave the thumb in place, such as those beyond either end, raise no repeated
    // Seeking.
    if (offset == offset_ && dragging_)
        return;
    offset_ = offset;
    update();
    emit Seeking(qint64(std::llround(double(offset_) * double(durationUs_) / kTravel)));
}

void TPositionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal railY = (kThumb - 6) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::Border);
    p.drawRoundedRect(QRectF(kThumb / 2.0, railY, kTravel, 6), 3, 3);
    p.setBrush(isEnabled() ? theme::Accent : theme::TextDisabled);
    // Rail and thumb centre are both shifted by half a thumb, so this fill ends under the thumb's
    // centre.
    p.drawRoundedRect(QRectF(kThumb / 2.0, railY, offset_, 6), 3, 3);
    // The thumb.
    p.setBrush(theme::Surface);
    p.setPen(QPen(isEnabled() ? (dragging_ ? theme::AccentDown : theme::Accent) : theme::TextDisabled, 2));
    p.drawEllipse(QRectF(offset_ + 1.5, 1.5, kThumb - 3, kThumb - 3));
}

void TPositionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || durationUs_ <= 0)
        return;
    const int x = int(event->position().x());
    dragging_ = true;
    if (x >= offset_ && x < offset_ + kThumb) {
        // Keeping the pointer's place within the thumb stops it from jumping, and the press alone
        // doesn't seek.
        grab_ = x - offset_;
        update();
    } else {
        // A click on the rail jumps there, the thumb centred under the pointer.
        grab_ = kThumb / 2;
        MoveThumb(x - grab_);
    }
}

void TPositionBar::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        MoveThumb(int(event->position().x()) - grab_);
}

void TPositionBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        update();
    }
}
