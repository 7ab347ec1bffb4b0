/*
 * Carries a source rectangle through the -vf chain of an option string, one filter at a time, as
 * fractional edges alongside the current picture size. MapSourceArea clips the area to the source,
 * lets Step update rectangle and size together, then rounds both into a TFrameArea. TFrameArea::In
 * later scales that result to the size of an actual frame. Filters that Step does not recognise
 * leave rectangle and size as they were.
 */
#include "convert/FrameArea.h"

#include <QStringList>
#include <cmath>

namespace {

// The -vf chain of an option string ("" when there is none).
QString FilterChain(const QString& options) {
    const QString key = QStringLiteral("-vf \"");
    const qsizetype at = options.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype start = at + key.size();
    const qsizetype end = options.indexOf(QLatin1Char('"'), start);
    // Without a closing quote the length is -1, which makes mid() take the rest of the string.
    return options.mid(start, end < 0 ? -1 : end - start);
}

// Reads leading integers only: "640:480:0:60:black" gives four numbers, while an expression such
// as "iw/2" ends the list, so Step skips a filter left with too few.
QList<int> Numbers(const QString& args) {
    QList<int> n;
    for (const QString& part : args.split(QLatin1Char(':'))) {
        bool ok = false;
        const int v = part.toInt(&ok);
        if (!ok)
            break;
        n << v;
    }
    return n;
}

// One step of the chain on the rectangle r of a w x h picture (edges as QRectF so scaling
// keeps fractions until the end).
void Step(const QString& filter, QRectF& r, double& w, double& h) {
    const qsizetype eq = filter.indexOf(QLatin1Char('='));
    const QString name = filter.left(eq).trimmed();
    const QString args = eq < 0 ? QString() : filter.mid(eq + 1);
    const QList<int> n = Numbers(args);
    if (name == QLatin1String("crop") && n.size() >= 4) {
        // Arguments are width:height:x:y. With crop=600:400:20:40, an area from (0,0) to (100,100)
        // moves to (-20,-40)-(80,60) and is clipped to (0,0)-(80,60).
        r = r.translated(-n[2], -n[3]).intersected(QRectF(0, 0, n[0], n[1]));
        w = n[0];
        h = n[1];
    } else if (name == QLatin1String("pad") && n.size() >= 4) {
        r.translate(n[2], n[3]);
        w = n[0];
        h = n[1];
    } else if (name == QLatin1String("scale") && n.size() >= 2 && n[0] > 0 && n[1] > 0 && w > 0 && h > 0) {
        const double fx = n[0] / w, fy = n[1] / h;
        r = QRectF(r.left() * fx, r.top() * fy, r.width() * fx, r.height() * fy);
        w = n[0];
        h = n[1];
    } else if (name == QLatin1String("hflip")) {
        r = QRectF(w - r.right(), r.top(), r.width(), r.height());
    } else if (name == QLatin1String("vflip")) {
        r = QRectF(r.left(), h - r.bottom(), r.width(), r.height());
    } else if (name == QLatin1String("transpose")) {
        const bool clockwise = args == QLatin1String("clock") || args == QLatin1String("1");
        // Clockwise, (x, y) of a w x h picture goes to (h - y, x); the other way to (y, w - x).
        r = clockwise ? QRectF(h - r.bottom(), r.left(), r.height(), r.width())
                      : QRectF(r.top(), w - r.right(), r.height(), r.width());
        // Swapped last, because the formulas above need the size before the turn.
        std::swap(w, h);
    }
}

} // namespace

QRect TFrameArea::In(int w, int h) const {
    if (Whole)
        return {};
    // An empty Rect is returned as is; since a null one also stands for the whole frame, Gone() is
    // what tells the two apart.
    if (Rect.isEmpty() || Width <= 0 || Height <= 0)
        return Rect;
    const double fx = double(w) / Width, fy = double(h) / Height;
    const int left = int(std::lround(Rect.left() * fx)), top = int(std::lround(Rect.top() * fy));
    // Adds the width because QRect::right() is one less than the real edge.
    const int right = int(std::lround((Rect.left() + Rect.width()) * fx));
    const int bottom = int(std::lround((Rect.top() + Rect.height()) * fy));
    return QRect(left, top, right - left, bottom - top).intersected(QRect(0, 0, w, h));
}

TFrameArea MapSourceArea(const TEdgeRect& area, int sourceWidth, int sourceHeight, const QString& options) {
    TFrameArea mapped;
    if (area.Left == area.Right || area.Top == area.Bottom)
        return mapped;
    double w = sourceWidth, h = sourceHeight;
    QRectF r = QRectF(QPointF(area.Left, area.Top), QPointF(area.Right, area.Bottom)).normalized();
    if (w > 0 && h > 0)
        r = r.intersected(QRectF(0, 0, w, h));
    // An area over the whole source stays whole, whatever the chain does.
    if (w > 0 && h > 0 && r == QRectF(0, 0, w, h))
        return mapped;
    // Order matters: each filter's numbers refer to the picture the previous one produced.
    for (const QString& filter : FilterChain(options).split(QLatin1Char(','), Qt::SkipEmptyParts))
        Step(filter, r, w, h);
    mapped.Whole = false;
    mapped.Width = int(std::lround(w));
    mapped.Height = int(std::lround(h));
    if (r.isEmpty()) {
        mapped.Rect = QRect();
        return mapped;
    }
    // Edges are rounded, not the width, so a sliver from 10.1 to 10.4 ends up 0 wide and counts as
    // Gone().
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    mapped.Rect = QRect(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
    return mapped;
}
