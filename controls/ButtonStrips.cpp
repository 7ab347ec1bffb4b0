/*
 * Draws button pictures with QPainter, each as one transparent pixmap four cells wide. Every
 * function takes the same path: it picks its colours into arrays of four indexed by button state,
 * then loops over the cells and paints cell i at i times the cell width. The order of the array
 * entries must therefore match the frame index by which users of a strip cut it. Nothing is kept
 * between calls.
 */
#include "controls/ButtonStrips.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "controls/Theme.h"

QPixmap CaptionButtonStrip(QSize size, const QString& caption, bool accent, bool chevron) {
    const int w = size.width(), h = size.height();
    QPixmap strip(w * 4, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {accent ? theme::Accent : theme::Raised,
                             accent ? theme::AccentHover : theme::RaisedHover,
                             accent ? theme::AccentDown : theme::RaisedDown, theme::Surface};
    const QColor texts[4] = {accent ? Qt::white : theme::Text, accent ? Qt::white : theme::Accent,
                             accent ? Qt::white : theme::AccentDown, theme::TextDisabled};
    QFont font = theme::UiFont(h >= 32 ? 15 : 12, true);
    for (int i = 0; i < 4; ++i) {
        // The half-pixel inset centres the one-pixel border on pixels, which keeps it sharp, and
        // keeps it inside its own frame: with w 100 the first cell runs from 0.5 to 99.5 and its
        // stroke from 0 to 100.
        const QRectF cell(i * w + 0.5, 0.5, w - 1, h - 1);
        // Accent buttons and the disabled frame are told apart by their fill alone, so they get no
        // outline.
        p.setPen(accent || i == 3 ? Qt::NoPen : QPen(theme::Border, 1));
        p.setBrush(faces[i]);
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(texts[i]);
        p.setFont(font);
        // With a chevron the text stops 30 pixels short of the right edge. The chevron is centred
        // 16 pixels from that edge and reaches 5 to either side, so a caption elided to this width
        // cannot run into it.
        QRectF textRect = cell.adjusted(chevron ? 12 : 4, 0, chevron ? -30 : -4, 0);
        const QString shown = QFontMetrics(font).elidedText(caption, Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignVCenter | (chevron ? Qt::AlignLeft : Qt::AlignHCenter), shown);
        if (chevron) {
            const QPointF c(cell.right() - 16, cell.center().y());
            p.setPen(QPen(texts[i], 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({c + QPointF(-5, -2.5), c + QPointF(0, 2.5), c + QPointF(5, -2.5)}));
        }
    }
    return strip;
}

QPixmap TitleButtonStrip(int w, int h, bool close) {
    QPixmap strip(w * 4, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor backs[4] = {Qt::transparent, close ? theme::Danger : theme::RaisedHover,
                             close ? theme::Danger.darker(120) : theme::RaisedDown, Qt::transparent};
    const QColor pens[4] = {theme::TextDim, theme::Text, theme::Text, theme::TextDisabled};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * w, 0, w, h);
        p.fillRect(cell, backs[i]);
        p.setPen(QPen(pens[i], 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = cell.center();
        if (close) {
            p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
            p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
        } else {
            // For an even h the centre lies between two pixel rows; the extra 0.5 moves the bar
            // onto the middle of one row.
            p.drawLine(c + QPointF(-5, 0.5), c + QPointF(5, 0.5));
        }
    }
    return strip;
}

QPixmap CloseButtonStrip() {
    QPixmap strip(24 * 4, 24);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor backs[4] = {Qt::transparent, theme::Danger, theme::Danger.darker(120), Qt::transparent};
    const QColor pens[4] = {theme::TextDim, Qt::white, Qt::white, theme::TextDisabled};
    for (int i = 0; i < 4; ++i) {
        // The 20-pixel face leaves a transparent margin of 2 pixels around it in the 24-pixel
        // cell, so the face of frame 1 starts at x 26.
        const QRectF cell(i * 24 + 2, 2, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(backs[i]);
        p.drawRoundedRect(cell, 4, 4);
        p.setPen(QPen(pens[i], 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = cell.center();
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }
    return strip;
}

QPixmap SpeakerButtonStrip(QSize size, bool muted, bool dark) {
    const int w = size.width(), h = size.height();
    QPixmap strip(w * 4, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor inks[4] = {dark ? QColor(0xc8, 0xcd, 0xd6) : theme::TextDim,
                            dark ? Qt::white : theme::Accent, dark ? Qt::white : theme::AccentDown,
                            dark ? QColor(0x55, 0x5c, 0x68) : theme::TextDisabled};
    const QColor washes[4] = {Qt::transparent, dark ? QColor(0x34, 0x3a, 0x46) : theme::RaisedHover,
                              dark ? theme::AccentDown : theme::RaisedDown, Qt::transparent};
    // The speaker is laid out in a unit square that is scaled by s and centred in the cell; a 24
    // by 24 button gives s = 13.44.
    const qreal s = std::min(w, h) * 0.56;
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * w, 0, w, h);
        // The pen left from the previous frame's strokes would otherwise outline both the wash and
        // the speaker body.
        p.setPen(Qt::NoPen);
        p.setBrush(washes[i]);
        p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 4, 4);
        const QPointF o(cell.center().x() - s / 2, cell.center().y() - s / 2);
        auto at = [&](qreal x, qreal y) { return o + QPointF(x * s, y * s); };
        p.setBrush(inks[i]);
        p.drawPolygon(QPolygonF(
            {at(0.05, 0.36), at(0.3, 0.36), at(0.56, 0.12), at(0.56, 0.88), at(0.3, 0.64), at(0.05, 0.64)}));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(inks[i], 1.5, Qt::SolidLine, Qt::RoundCap));
        if (muted) {
            p.drawLine(at(0.7, 0.34), at(1.0, 0.66));
            p.drawLine(at(0.7, 0.66), at(1.0, 0.34));
        } else {
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. From -55 degrees over 110 degrees gives a wave that bulges to the right,
            // evenly above and below the middle.
            p.drawArc(QRectF(at(0.5, 0.3), at(0.8, 0.7)), -55 * 16, 110 * 16);
            p.drawArc(QRectF(at(0.48, 0.12), at(1.02, 0.88)), -55 * 16, 110 * 16);
        }
    }
    return strip;
}
