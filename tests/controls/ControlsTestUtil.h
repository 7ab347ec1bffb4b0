// Strips and synthetic mouse input for the skinned-control tests.
#pragma once

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace ravel::test {

// A strip of four frames of w x h, each filled with its own colour.
inline QPixmap SolidStrip(int w, int h, const QColor (&colors)[4]) {
    QPixmap pm(4 * w, h);
    QPainter p(&pm);
    for (int i = 0; i < 4; ++i)
        p.fillRect(i * w, 0, w, h, colors[i]);
    return pm;
}

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                   type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

inline void SendEnter(QWidget* w, QPoint pos = {1, 1}) {
    QEnterEvent ev{QPointF(pos), QPointF(pos), QPointF(w->mapToGlobal(pos))};
    QCoreApplication::sendEvent(w, &ev);
}

inline void SendLeave(QWidget* w) {
    QEvent ev(QEvent::Leave);
    QCoreApplication::sendEvent(w, &ev);
}

inline QColor PixelOf(QWidget* w, QPoint at) {
    return w->grab().toImage().pixelColor(at);
}

} // namespace ravel::test
