#include "GlimLabel.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

#include "Theme.h"

TGlimLabel::TGlimLabel(QWidget* parent) : TGlimLabel(QString(), parent) {}

TGlimLabel::TGlimLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent), FColor(theme::Window), FFontColor(theme::Text) {
    setFont(theme::UiFont(12));
}

void TGlimLabel::setCenter(bool center) {
    FCenter = center;
    update();
}

void TGlimLabel::setTransparent(bool transparent) {
    FTransparent = transparent;
    update();
}

void TGlimLabel::setColor(const QColor& color) {
    FColor = color;
    update();
}

void TGlimLabel::setFontColor(const QColor& color) {
    FFontColor = color;
    update();
}

QString TGlimLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, width());
}

void TGlimLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FTransparent)
        p.fillRect(rect(), FColor);
    p.setFont(font());
    p.setPen(isEnabled() ? FFontColor : theme::TextDisabled);
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    p.drawText(rect(),
               int((FCenter ? Qt::AlignHCenter : Qt::AlignLeft) | (vertical ? vertical : Qt::AlignTop)),
               ShownText());
}

void TGlimLabel::mousePressEvent(QMouseEvent* event) {
    // A clickable label keeps its press (and so its release) instead of letting the window
    // behind it start a drag.
    if (event->button() == Qt::LeftButton &&
        isSignalConnected(QMetaMethod::fromSignal(&TGlimLabel::OnClick))) {
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TGlimLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
    QLabel::mouseReleaseEvent(event);
}

void TGlimLabel::enterEvent(QEnterEvent* event) {
    emit OnMouseEnter();
    QLabel::enterEvent(event);
}

void TGlimLabel::leaveEvent(QEvent* event) {
    emit OnMouseLeave();
    QLabel::leaveEvent(event);
}
