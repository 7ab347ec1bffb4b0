/*
 * Turns Qt's mouse events into signals, and derives a click from the press remembered in pressed_.
 */
#include "controls/MouseWidget.h"

#include <QMouseEvent>

void TMouseWidget::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    emit OnMouseDown(event);
}

void TMouseWidget::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    emit OnMouseUp(event);
    if (click)
        emit OnClick();
}

// Qt sends this in place of the second press, so pressed_ stays false and a double click gives
// just one OnClick.
void TMouseWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

void TMouseWidget::mouseMoveEvent(QMouseEvent* event) {
    emit OnMouseMove(event);
}

void TMouseWidget::enterEvent(QEnterEvent*) {
    emit OnMouseEnter();
}

void TMouseWidget::leaveEvent(QEvent*) {
    emit OnMouseLeave();
}
