#include "MYPaintBox.h"

#include <QMouseEvent>
#include <QPainter>

TMYPaintBox::TMYPaintBox(QWidget* parent) : QWidget(parent) {
    resize(105, 105);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void TMYPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    emit OnPaint(this, p);
}

void TMYPaintBox::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    emit OnMouseDown(event);
}

void TMYPaintBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    emit OnMouseUp(event);
    if (click)
        emit OnClick();
}

void TMYPaintBox::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

void TMYPaintBox::mouseMoveEvent(QMouseEvent* event) {
    emit OnMouseMove(event);
}

void TMYPaintBox::enterEvent(QEnterEvent*) {
    emit OnMouseEnter();
}

void TMYPaintBox::leaveEvent(QEvent*) {
    emit OnMouseLeave();
}
