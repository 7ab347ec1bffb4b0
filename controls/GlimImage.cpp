#include "GlimImage.h"

#include <QMouseEvent>
#include <QPainter>

TGlimImage::TGlimImage(QWidget* parent) : QWidget(parent) {
    resize(105, 105);
}

void TGlimImage::setPicture(const QPixmap& picture) {
    FPicture = picture;
    update();
}

void TGlimImage::setStretch(bool on) {
    FStretch = on;
    update();
}

void TGlimImage::setProportional(bool on) {
    FProportional = on;
    update();
}

void TGlimImage::setCenter(bool on) {
    FCenter = on;
    update();
}

QRect TGlimImage::PictureRect() const {
    if (FPicture.isNull())
        return {};
    QSize size = FPicture.size();
    if (FStretch)
        size = FProportional ? size.scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    if (FCenter || (FStretch && FProportional))
        return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    return QRect(QPoint(0, 0), size);
}

void TGlimImage::paintEvent(QPaintEvent*) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, FStretch);
    p.drawPixmap(PictureRect(), FPicture);
}

void TGlimImage::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    emit OnMouseDown(event);
}

void TGlimImage::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        FPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    FPressed = false;
    emit OnMouseUp(event);
    if (click)
        emit OnClick();
}

void TGlimImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

void TGlimImage::mouseMoveEvent(QMouseEvent* event) {
    emit OnMouseMove(event);
}

void TGlimImage::enterEvent(QEnterEvent*) {
    emit OnMouseEnter();
}

void TGlimImage::leaveEvent(QEvent*) {
    emit OnMouseLeave();
}
