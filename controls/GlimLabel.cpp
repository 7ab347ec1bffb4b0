/*
 * Paints the caption itself instead of leaving it to QLabel, so that fill, text colour, centring
 * and ellipsis follow its own fields. Text, font, word wrap and vertical alignment are still read
 * from QLabel. The mouse and hover handlers emit the signals and then pass the event on to QLabel,
 * except for a press that the label keeps.
 */
#include "controls/GlimLabel.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

#include "controls/Theme.h"

TGlimLabel::TGlimLabel(QWidget* parent) : TGlimLabel(QString(), parent) {}

TGlimLabel::TGlimLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent), color_(theme::Window), fontColor_(theme::Text) {
    setFont(theme::UiFont(12));
}

void TGlimLabel::setCenter(bool center) {
    center_ = center;
    update();
}

void TGlimLabel::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void TGlimLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

void TGlimLabel::setFontColor(const QColor& color) {
    fontColor_ = color;
    update();
}

QString TGlimLabel::ShownText() const {
    // A wrapping label shows every word (its lines break at the width).
    if (wordWrap())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, width());
}

void TGlimLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!transparent_)
        p.fillRect(rect(), color_);
    // ShownText measures with font(), so the painter has to use that same font for the elided
    // caption to fit.
    p.setFont(font());
    p.setPen(isEnabled() ? fontColor_ : theme::TextDisabled);
    // Horizontal flags set through QLabel are ignored in favour of center_; top applies when no
    // vertical flag is set.
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    p.drawText(rect(),
               int((center_ ? Qt::AlignHCenter : Qt::AlignLeft) | (vertical ? vertical : Qt::AlignTop)) |
                   (wordWrap() ? int(Qt::TextWordWrap) : 0),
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
    // Letting go outside the label cancels the click.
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
