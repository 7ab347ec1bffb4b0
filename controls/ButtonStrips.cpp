#include "controls/ButtonStrips.h"

#include <QFontMetrics>
#include <QPainter>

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
        const QRectF cell(i * w + 0.5, 0.5, w - 1, h - 1);
        p.setPen(accent || i == 3 ? Qt::NoPen : QPen(theme::Border, 1));
        p.setBrush(faces[i]);
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(texts[i]);
        p.setFont(font);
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
