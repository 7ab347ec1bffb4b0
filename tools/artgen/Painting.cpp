/*
 * Draws the program's interface art with QPainter and writes it as PNG files. The output folder
 * and the scale are shared globals: set both before making images, and keep the scale unchanged
 * from creating an image until saving it, because one step turns it into pixels and the other into
 * the file name. Drawing code works in logical units and leaves the multiplication to the image's
 * device pixel ratio. Button functions don't paint at once but return a closure, which the strip
 * builder runs once per state, side by side in one image. Icons come from one routine that maps
 * shapes in a unit square onto a given box.
 */
#include "Painting.h"

#include <QDir>
#include <QFont>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "controls/Theme.h"

namespace art {
namespace {

// Ends with a slash once SetOutputFolder has run, so file names are simply appended. Before that
// call it is empty and saved paths are relative to the working directory.
QString g_out;
int g_scale = 1;

// Linear blend per channel, alpha included: t = 0 gives a and t = 1 gives b. A red of 0.5 mixed
// with white at 0.12 becomes 0.56. Keep t within 0 to 1 so that the channels stay in the range
// fromRgbF accepts.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Label with an optional icon before it, centred as one group.
void DrawLabel(QPainter& p, const QRectF& r, const QString& text, Glyph glyph, int px, const QColor& color) {
    QFont f = theme::UiFont(px, true);
    const QFontMetricsF fm(f);
    // The icon is a little taller than the font size and rounded to a whole unit: 13 px gives
    // 14.95, so 15.
    const qreal icon = glyph == Glyph::None ? 0 : std::round(px * 1.15);
    // The gap exists just between two parts. Without this test an icon with no text would sit 3.5
    // units left of centre.
    const qreal gap = (glyph != Glyph::None && !text.isEmpty()) ? 7 : 0;
    const qreal tw = fm.horizontalAdvance(text);
    const qreal total = icon + gap + tw;
    // Measuring the whole group first is what centres it: a 15 unit icon, the gap of 7 and 50
    // units of text make 72, so drawing starts 36 left of the centre.
    qreal x = r.center().x() - total / 2;
    if (glyph != Glyph::None) {
        DrawGlyph(p, glyph, QRectF(x, r.center().y() - icon / 2, icon, icon), color, px >= 14 ? 1.9 : 1.6);
        x += icon + gap;
    }
    if (!text.isEmpty()) {
        p.setFont(f);
        p.setPen(color);
        // The two extra units of width keep a small difference between measured and painted text
        // from cutting off the last letter.
        p.drawText(QRectF(x, r.top(), tw + 2, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
}

} // namespace

// Adds the slash that later path building relies on, then creates the Skin subfolder with any
// missing parents. If the folder can't be created, that shows up later as a failed write in
// SaveAs.
void SetOutputFolder(const QString& programFolder) {
    g_out = programFolder.endsWith('/') ? programFolder : programFolder + '/';
    QDir().mkpath(g_out + "Skin");
}

QString OutputFolder() {
    return g_out;
}

// Affects images created from now on. An existing image keeps its pixel size, but would be saved
// under the new scale's name.
void SetScale(int scale) {
    g_scale = scale;
}

int Scale() {
    return g_scale;
}

QString ScaledName(const QString& fileName) {
    if (g_scale == 1)
        return fileName;
    // A dot counts as the start of an extension just when it comes after the last slash. In
    // "a.b/name" the dot is at 1 and the slash at 3, so the suffix goes at the end. With neither
    // present both are -1 and the suffix is appended too.
    const int dot = fileName.lastIndexOf('.'), slash = fileName.lastIndexOf('/');
    return dot > slash ? fileName.left(dot) + QString("@%1x").arg(g_scale) + fileName.mid(dot)
                       : fileName + QString("@%1x").arg(g_scale);
}

// A failed write prints the path and ends the whole process with status 1, so callers have no
// result to check and a build step running the tool sees the failure.
void SaveAs(const QImage& image, const QString& fileName) {
    const QString path = g_out + ScaledName(fileName);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Takes a bare name: folder and extension are added here. Use SaveAs for a file outside the Skin
// folder.
void Save(const QImage& image, const QString& name) {
    SaveAs(image, "Skin/" + name + ".png");
}

// Width and height are logical: 130 x 100 at scale 2 allocates 260 x 200 pixels.
QImage NewImage(int w, int h, const QColor& fill) {
    QImage img(w * g_scale, h * g_scale, QImage::Format_ARGB32_Premultiplied);
    // Makes a QPainter on this image accept logical coordinates, so the drawing code is the same
    // at each scale.
    img.setDevicePixelRatio(g_scale);
    // A new QImage holds uninitialised memory, so it must be filled before anything translucent or
    // antialiased is painted on it.
    img.fill(fill);
    return img;
}

// Returns a path instead of drawing, so the same outline can serve as a fill, a stroke or a clip,
// as DrawWindowFace does.
QPainterPath Rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Render hints belong to the painter's saved state, so setting them before a save() carries them
// into the nested drawing.
void SetupPainter(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// Leaves its font and pen set on the painter. A caller that strokes something afterwards has to
// set its own pen.
void DrawText(QPainter& p, const QRectF& r, const QString& text, int px, bool bold, const QColor& color,
              int flags) {
    p.setFont(theme::UiFont(px, bold));
    p.setPen(color);
    p.drawText(r, flags, text);
}

// Expects a square box, as the corner radius and the triangle are both derived from the width
// alone. Leaves the painter with no pen and a white brush.
void DrawMark(QPainter& p, const QRectF& box) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, theme::AccentHover);
    g.setColorAt(1, theme::AccentDown);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(Rounded(box, box.width() * 0.26));
    // Two stacked chevrons: a play sign over a ribbon, the program's "convert" gesture.
    const qreal s = box.width();
    QPainterPath tri;
    // The triangle spans 0.36 to 0.74 of the width, which puts its centre of gravity at about
    // 0.49, so it looks centred although its bounds lie to the right.
    tri.moveTo(box.left() + s * 0.36, box.top() + s * 0.26);
    tri.lineTo(box.left() + s * 0.74, box.top() + s * 0.5);
    tri.lineTo(box.left() + s * 0.36, box.top() + s * 0.74);
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
}

// Paints from back to front: body, optional header with mark and title, then the border. A header
// height of zero or less skips both header and title.
void DrawWindowFace(QPainter& p, QSize size, int ellipse, const QString& title, int headerHeight) {
    SetupPainter(p);
    // The half unit inset puts a one unit pen exactly on the outer pixel row at scale 1: a path at
    // 0.5 is stroked from 0 to 1. On whole coordinates the line would blur over two rows.
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    // The argument is a corner diameter, so 12 gives a radius of 6.
    const qreal radius = ellipse / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(theme::Window);
    p.drawPath(Rounded(r, radius));
    if (headerHeight > 0) {
        p.save();
        // The header is filled with plain rectangles, so the clip keeps its square corners inside
        // the rounded outline. The restore below lifts the clip before the border is drawn.
        p.setClipPath(Rounded(r, radius));
        p.fillRect(QRectF(0, 0, size.width(), headerHeight), theme::Surface);
        // The dividing line takes the last row of the header, not the first row below it: a height
        // of 30 puts it at 29.
        p.fillRect(QRectF(0, headerHeight - 1, size.width(), 1), theme::Border);
        p.restore();
        // The mark shrinks with the header, keeping 5 units free above and below, up to a size of
        // 18. Height 30 gives 18, height 24 gives 14, and height 19 gives 9, which is under the
        // limit of 10, so the title is drawn alone in a smaller font.
        const qreal m = std::min<qreal>(18, headerHeight - 10);
        if (m >= 10) {
            DrawMark(p, QRectF(12, (headerHeight - m) / 2.0, m, m));
            DrawText(p, QRectF(12 + m + 8, 0, size.width() - 80, headerHeight - 1), title, 13, true,
                     theme::Text, Qt::AlignVCenter | Qt::AlignLeft);
        } else {
            DrawText(p, QRectF(10, 0, size.width() - 80, headerHeight - 1), title, 11, true, theme::Text,
                     Qt::AlignVCenter | Qt::AlignLeft);
        }
    }
    // Stroked last so that neither the body nor the header covers it. The empty brush matters, as
    // a filled path would paint over the title.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xc4, 0xcb, 0xd6), 1));
    p.drawPath(Rounded(r, radius));
}

// Takes the size of one cell and returns an image four cells wide.
QImage Strip(int w, int h, const Face& face) {
    QImage img = NewImage(4 * w, h);
    QPainter p(&img);
    SetupPainter(p);
    // This order fixes the layout: cell i starts at i * w, so with w = 100 the disabled look is at
    // 300. Whatever cuts up the strip must use the same order.
    const State states[4] = {State::Normal, State::Hover, State::Down, State::Disabled};
    for (int i = 0; i < 4; ++i) {
        p.save();
        // Stops soft edges or long text from spilling into the next cell. The save and restore
        // pair drops the clip and whatever pen, brush or font the face left behind.
        p.setClipRect(QRect(i * w, 0, w, h));
        face(p, QRectF(i * w, 0, w, h), states[i]);
        p.restore();
    }
    return img;
}

Face PrimaryButton(const QString& text, Glyph glyph, int fontPx) {
    // Captures by copy, because the face runs after this function has returned and its parameters
    // are gone.
    return [=](QPainter& p, const QRectF& r, State s) {
        const QColor fill = s == State::Hover      ? theme::AccentHover
                            : s == State::Down     ? theme::AccentDown
                            : s == State::Disabled ? QColor(0xc3, 0xd2, 0xf0)
                                                   : theme::Accent;
        p.setPen(Qt::NoPen);
        // The shadow reaches the cell's bottom edge while the body stops 1.5 units higher, so a
        // thin strip shows beneath. Leaving it out when pressed or disabled makes the button look
        // flat.
        if (s != State::Disabled && s != State::Down) {
            p.setBrush(QColor(20, 60, 160, 40));
            p.drawPath(Rounded(r.adjusted(1, 1.5, -1, 0), 5));
        }
        p.setBrush(fill);
        p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -1.5), 5));
        // Lifting the bottom by one unit centres the label on the body, not on the cell: at height
        // 30 the body runs from 0.5 to 28.5, and both centres are 14.5.
        DrawLabel(p, r.adjusted(0, 0, 0, -1), text, glyph, fontPx, Qt::white);
    };
}

Face SecondaryButton(const QString& text, Glyph glyph, int fontPx) {
    return [=](QPainter& p, const QRectF& r, State s) {
        const QColor fill = s == State::Hover  ? theme::RaisedHover
                            : s == State::Down ? theme::RaisedDown
                                               : theme::Raised;
        const QColor border =
            s == State::Hover || s == State::Down ? QColor(0xa9, 0xc2, 0xf5) : QColor(0xc9, 0xd0, 0xda);
        const QColor ink = s == State::Disabled                      ? theme::TextDisabled
                           : (s == State::Hover || s == State::Down) ? theme::AccentDown
                                                                     : theme::Text;
        p.setPen(QPen(border, 1));
        // Disabled has no branch in the fill choice above and gets the raised colour there, so it
        // is replaced with the window colour here.
        p.setBrush(s == State::Disabled ? theme::Window : fill);
        p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -1.5), 5));
        DrawLabel(p, r.adjusted(0, 0, 0, -1), text, glyph, fontPx, ink);
    };
}

Face DangerButton(const QString& text, Glyph glyph, int fontPx) {
    return [=](QPainter& p, const QRectF& r, State s) {
        const QColor base = theme::Danger;
        // The state colours are derived from the one theme colour, so changing that shifts them
        // all. White at 0.55 turns a channel of 200 into about 230.
        const QColor fill = s == State::Hover      ? Mix(base, Qt::white, 0.12)
                            : s == State::Down     ? Mix(base, Qt::black, 0.15)
                            : s == State::Disabled ? Mix(base, Qt::white, 0.55)
                                                   : base;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(Rounded(r.adjusted(0.5, 0.5, -0.5, -1.5), 5));
        DrawLabel(p, r.adjusted(0, 0, 0, -1), text, glyph, fontPx, Qt::white);
    };
}

Face IconButton(Glyph glyph, qreal glyphSize, bool danger, qreal radius) {
    return [=](QPainter& p, const QRectF& r, State s) {
        // Normal and disabled keep the transparent wash, so the button takes on whatever it is
        // placed over. The danger flag changes just the hover and pressed looks.
        QColor wash = Qt::transparent;
        QColor ink = theme::TextDim;
        if (s == State::Hover) {
            wash = danger ? theme::Danger : theme::Subtle;
            ink = danger ? Qt::white : theme::Text;
        } else if (s == State::Down) {
            wash = danger ? Mix(theme::Danger, Qt::black, 0.15) : QColor(0xdb, 0xe1, 0xea);
            ink = danger ? Qt::white : theme::Text;
        } else if (s == State::Disabled) {
            ink = theme::TextDisabled;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawPath(Rounded(r.adjusted(1, 1, -1, -1), radius));
        // The glyph keeps the size the caller gave, whatever the cell size.
        const QRectF g(r.center().x() - glyphSize / 2, r.center().y() - glyphSize / 2, glyphSize, glyphSize);
        DrawGlyph(p, glyph, g, ink, 1.5);
    };
}

Face ToolButton(const QString& text, Glyph glyph) {
    return [=](QPainter& p, const QRectF& r, State s) {
        const QRectF face = r.adjusted(3, 4, -3, -4);
        if (s == State::Hover || s == State::Down) {
            p.setPen(Qt::NoPen);
            p.setBrush(s == State::Hover ? theme::AccentSoft : QColor(0xd8, 0xe4, 0xfc));
            p.drawPath(Rounded(face, 8));
        }
        const bool off = s == State::Disabled;
        const qreal d = 34;
        const QRectF disc(face.left() + 10, face.center().y() - d / 2, d, d);
        p.setPen(Qt::NoPen);
        // On hover and press the face behind is tinted, with the same soft accent in the hover
        // case, so the disc turns white to stay visible.
        p.setBrush(off ? QColor(0xe3, 0xe7, 0xed) : (s == State::Normal ? theme::AccentSoft : Qt::white));
        p.drawEllipse(disc);
        DrawGlyph(p, glyph, disc.adjusted(8, 8, -8, -8), off ? theme::TextDisabled : theme::Accent, 2.0);
        // Text starts 9 units after the disc and the width takes off 10, so it ends one unit
        // inside the face.
        DrawText(p, QRectF(disc.right() + 9, face.top(), face.right() - disc.right() - 10, face.height()),
                 text, 14, true, off ? theme::TextDisabled : theme::Text, Qt::AlignVCenter | Qt::AlignLeft);
    };
}

Face SelectorButton(const QString& text) {
    return [=](QPainter& p, const QRectF& r, State s) {
        const QColor fill = s == State::Down       ? theme::Accent
                            : s == State::Hover    ? Mix(theme::Slate, Qt::white, 0.12)
                            : s == State::Disabled ? Mix(theme::Slate, Qt::white, 0.5)
                                                   : theme::Slate;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(Rounded(r.adjusted(1, 1, -1, -1), 5));
        // Empty text gives a plain background. Just the normal state uses grey text; the others,
        // disabled included, use white.
        if (!text.isEmpty())
            DrawText(p, r, text, 12, true, s == State::Normal ? QColor(200, 200, 200) : Qt::white);
    };
}

QImage ThumbnailTile(const QColor& top, const QColor& bottom, Glyph g, const QString& caption) {
    QImage img = NewImage(130, 100);
    QPainter p(&img);
    SetupPainter(p);
    QLinearGradient grad(0, 0, 130, 100);
    grad.setColorAt(0, top);
    grad.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(grad);
    p.drawPath(Rounded(QRectF(0, 0, 130, 100), 5));
    // The 36 unit box starts at 47, which centres it across the 130 unit tile and leaves room for
    // the caption from 62 to 86.
    DrawGlyph(p, g, QRectF(47, 20, 36, 36), Qt::white, 3.0);
    if (!caption.isEmpty())
        DrawText(p, QRectF(0, 62, 130, 24), caption, 13, true, Qt::white);
    // Ends painting before the image is handed back, as a QImage shouldn't be passed on while a
    // painter is active on it.
    p.end();
    return img;
}

QImage CheckBoxImage(int size, bool checked, bool hover) {
    QImage img = NewImage(size, size);
    QPainter p(&img);
    SetupPainter(p);
    const QRectF r(1.5, 1.5, size - 3, size - 3);
    const qreal radius = size / 5.0;
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(hover ? theme::AccentHover : theme::Accent);
        // The unchecked box has a 1.25 wide outline that reaches 0.625 beyond its path. Growing
        // this borderless fill by 0.5, radius included, keeps both looks nearly the same size.
        p.drawPath(Rounded(r.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5));
        const qreal inset = size / 12.0;
        // The stroke follows the box size, as DrawGlyph doesn't scale it: size 17 gives a stroke
        // of 2.
        DrawGlyph(p, Glyph::Check, r.adjusted(inset, inset, -inset, -inset), Qt::white, size / 8.5);
    } else {
        p.setPen(QPen(hover ? theme::Accent : QColor(0xa9, 0xb1, 0xbd), 1.25));
        p.setBrush(Qt::white);
        p.drawPath(Rounded(r, radius));
    }
    return img;
}

// Saves and restores the painter, so callers keep their pen and brush. Shapes use fractions of a
// square from 0 to 1, with y pointing down. The stroke is in painter units and isn't scaled with
// the box.
void DrawGlyph(QPainter& p, Glyph g, const QRectF& box, const QColor& color, qreal stroke) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Uses the largest centred square, so glyphs are never stretched: a 40 x 20 box gives s = 20,
    // starting 10 units in from the left.
    const qreal s = std::min(box.width(), box.height());
    const QPointF o(box.center().x() - s / 2, box.center().y() - s / 2);
    auto P = [&](qreal x, qreal y) { return QPointF(o.x() + x * s, o.y() + y * s); };
    auto R = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(P(x, y), QSizeF(w * s, h * s)); };
    QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Switches from outline to solid for the rest of the case, with no way back. Outlined parts
    // must therefore be drawn before calling it.
    auto fill = [&] {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    };
    switch (g) {
    case Glyph::None:
        break;
    case Glyph::Close:
        p.drawLine(P(0.2, 0.2), P(0.8, 0.8));
        p.drawLine(P(0.8, 0.2), P(0.2, 0.8));
        break;
    case Glyph::Minimize:
        p.drawLine(P(0.2, 0.62), P(0.8, 0.62));
        break;
    case Glyph::Gear: {
        // Outlined like the other line icons: a toothed ring around a hub.
        const QPointF c = P(0.5, 0.5);
        QPainterPath path;
        const int teeth = 8;
        // Sixteen steps of 22.5 degrees alternate between the outer and inner radius. Step 0
        // covers -11.25 to 11.25 degrees at 0.44, step 1 goes on to 33.75 at 0.33. Neighbouring
        // steps share an angle but not a radius, and the line joining them forms the side of a
        // tooth.
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
            const qreal rr = (i % 2 == 0) ? 0.44 * s : 0.33 * s;
            const QPointF p0 = c + QPointF(std::cos(a0) * rr, std::sin(a0) * rr);
            const QPointF p1 = c + QPointF(std::cos(a1) * rr, std::sin(a1) * rr);
            if (i == 0)
                path.moveTo(p0);
            else
                path.lineTo(p0);
            path.lineTo(p1);
        }
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(c, 0.13 * s, 0.13 * s);
        break;
    }
    case Glyph::Help:
    case Glyph::Question: {
        p.drawEllipse(R(0.06, 0.06, 0.88, 0.88));
        QPainterPath q;
        q.moveTo(P(0.37, 0.38));
        q.cubicTo(P(0.37, 0.2), P(0.65, 0.2), P(0.64, 0.38));
        q.cubicTo(P(0.63, 0.5), P(0.5, 0.5), P(0.5, 0.6));
        p.drawPath(q);
        fill();
        p.drawEllipse(P(0.5, 0.74), 0.055 * s, 0.055 * s);
        break;
    }
    case Glyph::Info:
        p.drawEllipse(R(0.06, 0.06, 0.88, 0.88));
        p.drawLine(P(0.5, 0.45), P(0.5, 0.72));
        fill();
        p.drawEllipse(P(0.5, 0.3), 0.06 * s, 0.06 * s);
        break;
    case Glyph::Menu:
        for (qreal y : {0.28, 0.5, 0.72})
            p.drawLine(P(0.2, y), P(0.8, y));
        break;
    case Glyph::Refresh: {
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. This
        // one runs from 60 to 350 degrees, leaving a gap at the upper right, with the arrow head
        // on the end at 60.
        p.drawArc(R(0.18, 0.18, 0.64, 0.64), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(P(0.62, 0.06));
        head.lineTo(P(0.8, 0.24));
        head.lineTo(P(0.56, 0.3));
        head.closeSubpath();
        fill();
        p.drawPath(head);
        break;
    }
    case Glyph::Facebook: {
        p.drawPath(Rounded(R(0.14, 0.14, 0.72, 0.72), 0.16 * s));
        QPainterPath f;
        // The stem starts at 0.86, exactly the lower edge of the frame (0.14 + 0.72), so the
        // letter joins it.
        f.moveTo(P(0.6, 0.86));
        f.lineTo(P(0.6, 0.42));
        f.cubicTo(P(0.6, 0.32), P(0.64, 0.28), P(0.74, 0.28));
        p.drawPath(f);
        p.drawLine(P(0.47, 0.52), P(0.73, 0.52));
        break;
    }
    case Glyph::Plus:
        p.drawLine(P(0.5, 0.15), P(0.5, 0.85));
        p.drawLine(P(0.15, 0.5), P(0.85, 0.5));
        break;
    case Glyph::ChevronDown:
        p.drawPolyline(QPolygonF({P(0.25, 0.4), P(0.5, 0.65), P(0.75, 0.4)}));
        break;
    case Glyph::ChevronUp:
        p.drawPolyline(QPolygonF({P(0.25, 0.6), P(0.5, 0.35), P(0.75, 0.6)}));
        break;
    case Glyph::ChevronLeft:
        p.drawPolyline(QPolygonF({P(0.6, 0.25), P(0.35, 0.5), P(0.6, 0.75)}));
        break;
    case Glyph::ChevronRight:
        p.drawPolyline(QPolygonF({P(0.4, 0.25), P(0.65, 0.5), P(0.4, 0.75)}));
        break;
    case Glyph::Trash:
        p.drawLine(P(0.16, 0.26), P(0.84, 0.26));
        p.drawPolyline(QPolygonF({P(0.38, 0.26), P(0.4, 0.14), P(0.6, 0.14), P(0.62, 0.26)}));
        p.drawPolyline(QPolygonF({P(0.24, 0.26), P(0.29, 0.88), P(0.71, 0.88), P(0.76, 0.26)}));
        p.drawLine(P(0.43, 0.42), P(0.43, 0.72));
        p.drawLine(P(0.57, 0.42), P(0.57, 0.72));
        break;
    case Glyph::Folder:
    case Glyph::FolderOpen: {
        QPainterPath f;
        f.moveTo(P(0.1, 0.78));
        f.lineTo(P(0.1, 0.22));
        f.lineTo(P(0.38, 0.22));
        f.lineTo(P(0.46, 0.32));
        f.lineTo(P(0.9, 0.32));
        f.lineTo(P(0.9, 0.78));
        f.closeSubpath();
        p.drawPath(f);
        // Both folder glyphs share the outline; the open one just adds a line across the front.
        if (g == Glyph::FolderOpen)
            p.drawLine(P(0.1, 0.46), P(0.9, 0.46));
        break;
    }
    case Glyph::Film:
        p.drawPath(Rounded(R(0.12, 0.18, 0.76, 0.64), 0.08 * s));
        p.drawLine(P(0.3, 0.18), P(0.3, 0.82));
        p.drawLine(P(0.7, 0.18), P(0.7, 0.82));
        for (qreal y : {0.36, 0.5, 0.64}) {
            // With a round cap a point is drawn as a dot as wide as the stroke, so these holes
            // grow with the stroke and not with the box.
            p.drawPoint(P(0.21, y));
            p.drawPoint(P(0.79, y));
        }
        break;
    case Glyph::Play: {
        QPainterPath t;
        t.moveTo(P(0.3, 0.18));
        t.lineTo(P(0.82, 0.5));
        t.lineTo(P(0.3, 0.82));
        t.closeSubpath();
        fill();
        p.drawPath(t);
        break;
    }
    case Glyph::Pause:
        fill();
        p.drawRoundedRect(R(0.24, 0.18, 0.16, 0.64), 0.03 * s, 0.03 * s);
        p.drawRoundedRect(R(0.6, 0.18, 0.16, 0.64), 0.03 * s, 0.03 * s);
        break;
    case Glyph::Stop:
        fill();
        p.drawRoundedRect(R(0.24, 0.24, 0.52, 0.52), 0.06 * s, 0.06 * s);
        break;
    case Glyph::Check:
        p.drawPolyline(QPolygonF({P(0.2, 0.52), P(0.42, 0.72), P(0.8, 0.3)}));
        break;
    case Glyph::Scissors:
        p.drawEllipse(R(0.12, 0.6, 0.26, 0.26));
        p.drawEllipse(R(0.62, 0.6, 0.26, 0.26));
        p.drawLine(P(0.33, 0.63), P(0.72, 0.12));
        p.drawLine(P(0.67, 0.63), P(0.28, 0.12));
        break;
    case Glyph::Crop:
        p.drawPolyline(QPolygonF({P(0.28, 0.08), P(0.28, 0.72), P(0.92, 0.72)}));
        p.drawPolyline(QPolygonF({P(0.08, 0.28), P(0.72, 0.28), P(0.72, 0.92)}));
        break;
    case Glyph::Wand:
        p.drawLine(P(0.16, 0.84), P(0.62, 0.38));
        fill();
        for (auto c : {P(0.72, 0.2), P(0.84, 0.44), P(0.5, 0.14)})
            p.drawEllipse(c, 0.06 * s, 0.06 * s);
        break;
    case Glyph::Merge:
        p.drawPolyline(QPolygonF({P(0.15, 0.2), P(0.45, 0.5), P(0.15, 0.8)}));
        p.drawLine(P(0.45, 0.5), P(0.85, 0.5));
        p.drawPolyline(QPolygonF({P(0.7, 0.36), P(0.85, 0.5), P(0.7, 0.64)}));
        break;
    case Glyph::Convert:
        p.drawLine(P(0.15, 0.5), P(0.82, 0.5));
        p.drawPolyline(QPolygonF({P(0.56, 0.24), P(0.84, 0.5), P(0.56, 0.76)}));
        break;
    case Glyph::Disc:
        p.drawEllipse(R(0.08, 0.08, 0.84, 0.84));
        p.drawEllipse(R(0.38, 0.38, 0.24, 0.24));
        p.drawArc(R(0.2, 0.2, 0.6, 0.6), 100 * 16, 70 * 16);
        break;
    case Glyph::Music:
        p.drawPolyline(QPolygonF({P(0.38, 0.72), P(0.38, 0.18), P(0.82, 0.1), P(0.82, 0.64)}));
        fill();
        // Each note head reaches just past its stem, 0.28 + 0.12 = 0.40 against 0.38, so no gap
        // shows between them.
        p.drawEllipse(P(0.28, 0.74), 0.12 * s, 0.1 * s);
        p.drawEllipse(P(0.72, 0.66), 0.12 * s, 0.1 * s);
        break;
    case Glyph::Subtitle:
        p.drawPath(Rounded(R(0.08, 0.2, 0.84, 0.6), 0.1 * s));
        p.drawLine(P(0.22, 0.6), P(0.5, 0.6));
        p.drawLine(P(0.58, 0.6), P(0.78, 0.6));
        p.drawLine(P(0.22, 0.42), P(0.36, 0.42));
        p.drawLine(P(0.44, 0.42), P(0.78, 0.42));
        break;
    case Glyph::Speaker:
    case Glyph::Volume: {
        QPainterPath sp;
        sp.moveTo(P(0.12, 0.38));
        sp.lineTo(P(0.3, 0.38));
        sp.lineTo(P(0.52, 0.18));
        sp.lineTo(P(0.52, 0.82));
        sp.lineTo(P(0.3, 0.62));
        sp.lineTo(P(0.12, 0.62));
        sp.closeSubpath();
        p.drawPath(sp);
        // Starting at -50 and sweeping 100 degrees makes the wave symmetrical about the horizontal
        // axis. Volume adds a second, larger one.
        p.drawArc(R(0.46, 0.32, 0.22, 0.36), -50 * 16, 100 * 16);
        if (g == Glyph::Volume)
            p.drawArc(R(0.44, 0.18, 0.42, 0.64), -50 * 16, 100 * 16);
        break;
    }
    case Glyph::Download:
        p.drawLine(P(0.5, 0.12), P(0.5, 0.64));
        p.drawPolyline(QPolygonF({P(0.28, 0.44), P(0.5, 0.66), P(0.72, 0.44)}));
        p.drawLine(P(0.18, 0.86), P(0.82, 0.86));
        break;
    case Glyph::Dots:
        fill();
        for (qreal x : {0.24, 0.5, 0.76})
            p.drawEllipse(P(x, 0.5), 0.07 * s, 0.07 * s);
        break;
    case Glyph::Rotate: {
        // Runs counter-clockwise from the top for three quarters of a circle, leaving the upper
        // right open. The head sits at the top end, centred on the arc at y = 0.2, and points
        // right into the gap.
        p.drawArc(R(0.18, 0.2, 0.64, 0.64), 90 * 16, 270 * 16);
        QPainterPath head;
        head.moveTo(P(0.5, 0.06));
        head.lineTo(P(0.66, 0.2));
        head.lineTo(P(0.5, 0.34));
        head.closeSubpath();
        fill();
        p.drawPath(head);
        break;
    }
    case Glyph::FlipH:
        p.drawLine(P(0.5, 0.1), P(0.5, 0.9));
        p.drawPolygon(QPolygonF({P(0.4, 0.25), P(0.4, 0.75), P(0.1, 0.75)}));
        // Called between the two triangles so that the left one stays an outline and its mirror
        // image is solid. FlipV does the same from top to bottom.
        fill();
        p.drawPolygon(QPolygonF({P(0.6, 0.25), P(0.6, 0.75), P(0.9, 0.75)}));
        break;
    case Glyph::FlipV:
        p.drawLine(P(0.1, 0.5), P(0.9, 0.5));
        p.drawPolygon(QPolygonF({P(0.25, 0.4), P(0.75, 0.4), P(0.75, 0.1)}));
        fill();
        p.drawPolygon(QPolygonF({P(0.25, 0.6), P(0.75, 0.6), P(0.75, 0.9)}));
        break;
    case Glyph::Fullscreen:
        for (auto pts : {QPolygonF({P(0.15, 0.38), P(0.15, 0.15), P(0.38, 0.15)}),
                         QPolygonF({P(0.62, 0.15), P(0.85, 0.15), P(0.85, 0.38)}),
                         QPolygonF({P(0.85, 0.62), P(0.85, 0.85), P(0.62, 0.85)}),
                         QPolygonF({P(0.38, 0.85), P(0.15, 0.85), P(0.15, 0.62)})})
            p.drawPolyline(pts);
        break;
    case Glyph::Snapshot:
        p.drawPath(Rounded(R(0.1, 0.28, 0.8, 0.56), 0.08 * s));
        p.drawPolyline(QPolygonF({P(0.34, 0.28), P(0.4, 0.16), P(0.6, 0.16), P(0.66, 0.28)}));
        p.drawEllipse(P(0.5, 0.56), 0.15 * s, 0.15 * s);
        break;
    case Glyph::Link:
        // The radius is half the height of 0.28, which makes each link a pill. They overlap from
        // 0.44 to 0.56.
        p.drawPath(Rounded(R(0.1, 0.36, 0.46, 0.28), 0.14 * s));
        p.drawPath(Rounded(R(0.44, 0.36, 0.46, 0.28), 0.14 * s));
        break;
    case Glyph::Book:
        p.drawPolyline(QPolygonF({P(0.5, 0.26), P(0.5, 0.86)}));
        p.drawPolygon(
            QPolygonF({P(0.5, 0.26), P(0.1, 0.18), P(0.1, 0.78), P(0.5, 0.86), P(0.9, 0.78), P(0.9, 0.18)}));
        break;
    }
    p.restore();
}

} // namespace art
