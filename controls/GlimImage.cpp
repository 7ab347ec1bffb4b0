#include "GlimImage.h"

#include <QPainter>

TGlimImage::TGlimImage(QWidget* parent) : TMouseWidget(parent) {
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
