/*
 * Opens a painter for each paint event and lends it to OnPaint handlers, valid only during the
 * emit.
 */
#include "controls/MYPaintBox.h"

#include <QPainter>

TMYPaintBox::TMYPaintBox(QWidget* parent) : TMouseWidget(parent) {
    resize(105, 105);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

void TMYPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    emit OnPaint(this, p);
}
