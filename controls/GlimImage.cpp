/*
 * Paints a pixmap into the rectangle that PictureRect works out from the widget's size and three
 * layout flags; each setter stores its value and asks for a repaint.
 */
#include "controls/GlimImage.h"

#include <QPainter>

#include "controls/Skin.h"

TGlimImage::TGlimImage(QWidget* parent) : TMouseWidget(parent) {
    resize(105, 105);
}

void TGlimImage::setPicture(const QPixmap& picture) {
    picture_ = picture;
    update();
}

void TGlimImage::setStretch(bool on) {
    stretch_ = on;
    update();
}

void TGlimImage::setProportional(bool on) {
    proportional_ = on;
    update();
}

void TGlimImage::setCenter(bool on) {
    center_ = on;
    update();
}

QRect TGlimImage::PictureRect() const {
    if (picture_.isNull())
        return {};
    QSize size = LogicalSize(picture_);
    if (stretch_)
        size = proportional_ ? size.scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    // A proportional stretch can leave a margin on one axis, so it is centred whatever center_
    // says: 100x50 in a 200x200 box becomes 200x100 at (0, 50).
    if (center_ || (stretch_ && proportional_))
        return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    return QRect(QPoint(0, 0), size);
}

void TGlimImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
    p.drawPixmap(PictureRect(), picture_);
}
