/*
 * Draws the pictures of the conversion profiles: a menu icon and a larger panel picture for each
 * catalogue entry, then one icon for each category page. DrawProfileArt reads the catalogue and
 * loops over it. KindOf sorts a profile into a silhouette, and both DrawArt and Caption ask it, so
 * picture and words agree. The device painters fit their shape into the area they get and work in
 * fractions of it, which lets one routine serve both picture sizes. The scale comes from
 * art::NewImage and art::ScaledName, so it must be set beforehand, while the folder is passed in.
 * A failed write is remembered and returned instead of ending the program.
 */
#include "ProfileArt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>
#include <cstdio>

#include "Painting.h"
#include "controls/Theme.h"
#include "core/ProfileCatalogue.h"

namespace {

// Silhouettes are light grey bodies with dark screens lit by the accent colour.
const QColor kBodyTop{0xe4, 0xe8, 0xef};
const QColor kBodyBottom{0xb4, 0xbb, 0xc8};
const QColor kBodyEdge{0x8d, 0x95, 0xa4};
const QColor kScreen{0x12, 0x16, 0x1e};

// One value for each way of drawing a profile. Badge, Disc and Web follow from the category, the
// rest from words in the profile's name. A new value needs a case in DrawArt, and one in
// DeviceNoun unless the phone wording suits it.
enum class TKind {
    Badge,
    Disc,
    Web,
    Phone,
    Phablet,
    KeyboardPhone,
    Slider,
    CameraPhone,
    Tablet,
    TabletPC,
    Player,
    Box,
    TV,
    Console,
    Handheld
};

// The category decides first; other profiles are sorted by words in their name. The first match
// wins, so the order of the tests is part of the rule, and a name that matches none is drawn as a
// phone.
TKind KindOf(const TProfile& f) {
    if (f.categoryid == 4)
        return TKind::Disc;
    if (f.categoryid == 2 || f.categoryid == 3)
        return TKind::Badge;
    if (f.categoryid == 5)
        return TKind::Web;
    const QString n = f.Name;
    // Ignores case and matches inside words too, so the tests for short words such as TV catch
    // more than whole words.
    auto has = [&](const char* word) { return n.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (has("TV"))
        return TKind::TV;
    if (has("Media box"))
        return TKind::Box;
    if (has("Handheld"))
        return TKind::Handheld;
    if (has("console"))
        return TKind::Console;
    // Has to come before the plain tablet test, which would match this name as well.
    if (has("Tablet PC"))
        return TKind::TabletPC;
    if (has("keyboard"))
        return TKind::KeyboardPhone;
    // "Internet tablet" also contains "tablet", so it too must be caught before the general test.
    if (has("Slider") || has("Internet tablet"))
        return TKind::Slider;
    if (has("tablet"))
        return TKind::Tablet;
    if (has("Phablet"))
        return TKind::Phablet;
    if (has("Music player") || has("Portable media player"))
        return TKind::Player;
    if (has("Camera"))
        return TKind::CameraPhone;
    return TKind::Phone;
}

QColor CategoryColor(int category) {
    switch (category) {
    case 3:
        return QColor(0x23, 0xb0, 0x9c); // audio
    case 4:
        return QColor(0xe6, 0x9f, 0x2e); // discs
    default:
        return theme::Accent;
    }
}

// The gradient is tied to the coordinates of r, not to the shape painted with it. A shape covering
// only the lower part of r gets only the lower colours, which several painters below use on
// purpose.
QLinearGradient Vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The edge grows with the body but never falls under one unit: 120 wide gives 2, anything under 60
// gives 1. Pen and brush stay set for whatever follows.
void Body(QPainter& p, const QRectF& r, qreal radius) {
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 60)));
    p.setBrush(Vertical(r, kBodyTop, kBodyBottom));
    p.drawRoundedRect(r, radius, radius);
}

// A dark screen with a soft accent glow and a play mark.
void Screen(QPainter& p, const QRectF& r, qreal radius, bool play = true) {
    p.setPen(Qt::NoPen);
    p.setBrush(kScreen);
    p.drawRoundedRect(r, radius, radius);
    // The glow is laid over the dark fill in a second pass with falling alpha, 200 to 40 to 0, so
    // the screen colour shows more towards the lower right. Its centre is moved up and to the left
    // to suggest light from there.
    QRadialGradient glow(r.center() + QPointF(-r.width() * 0.15, -r.height() * 0.2),
                         qMax(r.width(), r.height()) * 0.75);
    QColor a = theme::Accent;
    a.setAlpha(200);
    glow.setColorAt(0, a);
    a.setAlpha(40);
    glow.setColorAt(0.7, a);
    a.setAlpha(0);
    glow.setColorAt(1, a);
    p.setBrush(glow);
    p.drawRoundedRect(r, radius, radius);
    if (!play)
        return;
    // Sized by the shorter side, so the mark fits wide and tall screens alike. It reaches further
    // right than left of the centre (0.55 against 0.38 of s) because most of a triangle's area
    // lies at its base.
    const qreal s = qMin(r.width(), r.height()) * 0.34;
    const QPointF c = r.center();
    QPainterPath tri;
    tri.moveTo(c.x() - s * 0.38, c.y() - s * 0.5);
    tri.lineTo(c.x() + s * 0.55, c.y());
    tri.lineTo(c.x() - s * 0.38, c.y() + s * 0.5);
    tri.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawPath(tri);
}

// The largest w:h rectangle centred in area, scaled by fill.
QRectF Fit(const QRectF& area, qreal w, qreal h, qreal fill = 1.0) {
    // w and h matter only as a ratio. For 1 : 1.95 in an area of 100 x 56 the height limits, s is
    // 56 / 1.95 = 28.7, and the result is 28.7 x 56. A fill below 1 leaves a margin around it.
    const qreal s = qMin(area.width() / w, area.height() / h) * fill;
    QRectF r(0, 0, w * s, h * s);
    r.moveCenter(area.center());
    return r;
}

// aspect is height over width. The speaker slot, screen and round button are placed by fractions
// of the body; camera adds a large lens over the top right corner.
void DrawPhone(QPainter& p, const QRectF& area, qreal aspect, bool camera) {
    const QRectF r = Fit(area, 1.0, aspect);
    Body(p, r, r.width() * 0.16);
    const qreal m = r.width() * 0.07;
    Screen(p, r.adjusted(m, r.height() * 0.1, -m, -r.height() * 0.1), r.width() * 0.04);
    // Screen leaves a white brush behind, so the colour has to be set again before the speaker
    // slot.
    p.setBrush(kBodyEdge);
    p.setPen(Qt::NoPen);
    const qreal speakerW = r.width() * 0.28;
    p.drawRoundedRect(
        QRectF(r.center().x() - speakerW / 2, r.top() + r.height() * 0.045, speakerW, r.height() * 0.018), 2,
        2);
    const qreal button = r.width() * 0.16;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 50)));
    p.drawEllipse(QRectF(r.center().x() - button / 2, r.bottom() - r.height() * 0.085, button, button));
    if (camera) {
        const qreal lens = r.width() * 0.5;
        // The lens sticks out of the body by 0.19 of its width on the right and 0.15 at the top,
        // so the caller has to leave room above the phone.
        const QRectF ring(r.right() - lens * 0.62, r.top() - lens * 0.3, lens, lens);
        p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 40)));
        p.setBrush(Vertical(ring, QColor(0x3a, 0x40, 0x4c), QColor(0x1b, 0x1e, 0x25)));
        p.drawEllipse(ring);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Accent);
        p.drawEllipse(ring.adjusted(lens * 0.3, lens * 0.3, -lens * 0.3, -lens * 0.3));
    }
}

void DrawKeyboardPhone(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 1.0, 1.75);
    Body(p, r, r.width() * 0.16);
    const qreal m = r.width() * 0.09;
    // The screen takes 8 to 52 percent of the height and the keys 60 to 93 percent, which leaves a
    // strip of body between them.
    Screen(p, QRectF(r.left() + m, r.top() + r.height() * 0.08, r.width() - 2 * m, r.height() * 0.44),
           r.width() * 0.03);
    p.setPen(Qt::NoPen);
    p.setBrush(kBodyEdge);
    const int cols = 5, rows = 4;
    const QRectF keys(r.left() + m, r.top() + r.height() * 0.6, r.width() - 2 * m, r.height() * 0.33);
    const qreal kw = keys.width() / cols, kh = keys.height() / rows;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p.drawRoundedRect(QRectF(keys.left() + x * kw + kw * 0.12, keys.top() + y * kh + kh * 0.15,
                                     kw * 0.76, kh * 0.7),
                              1.5, 1.5);
}

void DrawSlider(QPainter& p, const QRectF& area) {
    // A landscape phone lifted over its slid-out keyboard.
    const QRectF r = Fit(area, 1.7, 1.0);
    const QRectF keyboard(r.left() + r.width() * 0.04, r.top() + r.height() * 0.42, r.width() * 0.92,
                          r.height() * 0.58);
    // The keyboard goes first because the screen half is drawn over its upper edge. The top part
    // ends at 56 percent of the height and the keys begin at 0.42 + 0.58 * 0.34, about 62 percent,
    // so no key is hidden.
    Body(p, keyboard, r.height() * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(kBodyEdge);
    const int cols = 8, rows = 3;
    const QRectF keys = keyboard.adjusted(keyboard.width() * 0.06, keyboard.height() * 0.34,
                                          -keyboard.width() * 0.06, -keyboard.height() * 0.1);
    const qreal kw = keys.width() / cols, kh = keys.height() / rows;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            p.drawRoundedRect(
                QRectF(keys.left() + x * kw + kw * 0.1, keys.top() + y * kh + kh * 0.12, kw * 0.8, kh * 0.76),
                1, 1);
    const QRectF top(r.left(), r.top(), r.width(), r.height() * 0.56);
    Body(p, top, r.height() * 0.12);
    Screen(p, top.adjusted(top.width() * 0.1, top.height() * 0.1, -top.width() * 0.1, -top.height() * 0.1),
           r.height() * 0.03);
}

void DrawTablet(QPainter& p, const QRectF& area, bool keyboard) {
    // A keyboard makes the fitted shape taller, 1.12 instead of 1.0, while the slate keeps its
    // 1.38 : 1 form. The slate then takes 1 / 1.12, about 89 percent of the height, and the
    // remainder is for the cover below it.
    const QRectF r = Fit(area, 1.38, keyboard ? 1.12 : 1.0);
    const QRectF slate(r.left(), r.top(), r.width(), r.width() / 1.38);
    Body(p, slate, slate.height() * 0.09);
    // The side margins are 1.3 times those at top and bottom, so the frame is wider at the short
    // ends.
    const qreal m = slate.height() * 0.08;
    Screen(p, slate.adjusted(m * 1.3, m, -m * 1.3, -m), slate.height() * 0.02);
    if (keyboard) {
        const QRectF cover(r.left() + r.width() * 0.02, slate.bottom() + r.height() * 0.02, r.width() * 0.96,
                           r.height() * 0.09);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Accent);
        p.drawRoundedRect(cover, cover.height() * 0.3, cover.height() * 0.3);
    }
}

void DrawPlayer(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 1.0, 1.65);
    Body(p, r, r.width() * 0.14);
    const qreal m = r.width() * 0.1;
    Screen(p, QRectF(r.left() + m, r.top() + m, r.width() - 2 * m, r.height() * 0.4), r.width() * 0.03);
    const qreal wheel = r.width() * 0.62;
    // The body is 1.65 widths high, so the wheel starts 0.92 widths down and ends at 1.54, clear
    // of both the screen and the lower edge.
    const QRectF w(r.center().x() - wheel / 2, r.top() + r.height() * 0.56, wheel, wheel);
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 45)));
    p.setBrush(Vertical(w, QColor(0xf4, 0xf6, 0xf9), QColor(0xc9, 0xce, 0xd8)));
    p.drawEllipse(w);
    // The inner button reuses the gradient span of the whole wheel, so it shows only the middle of
    // the two body colours.
    p.setBrush(Vertical(w, kBodyTop, kBodyBottom));
    p.drawEllipse(w.adjusted(wheel * 0.32, wheel * 0.32, -wheel * 0.32, -wheel * 0.32));
}

void DrawTV(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 16.0, 11.0);
    // A 16 : 9 panel inside a 16 : 11 shape leaves 2/11 of the height for the stand.
    const QRectF panel(r.left(), r.top(), r.width(), r.width() * 9 / 16);
    p.setPen(QPen(QColor(0x4a, 0x51, 0x5f), qMax<qreal>(1.0, r.width() / 80)));
    p.setBrush(Vertical(panel, QColor(0x3d, 0x43, 0x50), QColor(0x23, 0x27, 0x30)));
    p.drawRoundedRect(panel, panel.height() * 0.04, panel.height() * 0.04);
    const qreal m = panel.height() * 0.05;
    Screen(p, panel.adjusted(m, m, -m, -m), 1.5);
    p.setPen(Qt::NoPen);
    // The gradient spans the whole set, so the neck and foot at the bottom come out in its darker
    // end.
    p.setBrush(Vertical(r, kBodyTop, kBodyBottom));
    const qreal neckW = r.width() * 0.08;
    // The neck stops 5 percent above the bottom and the foot is 6 percent high, so they overlap
    // slightly and no gap shows.
    p.drawRect(QRectF(r.center().x() - neckW / 2, panel.bottom(), neckW,
                      r.height() - panel.height() - r.height() * 0.05));
    const qreal footW = r.width() * 0.42;
    p.drawRoundedRect(
        QRectF(r.center().x() - footW / 2, r.bottom() - r.height() * 0.06, footW, r.height() * 0.06), 2, 2);
}

// A direction cross and four buttons, the top one lit.
void GameControls(QPainter& p, const QPointF& cross, qreal arm, qreal thick, const QPointF& buttons, qreal d,
                  qreal off) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x51, 0x5f));
    p.drawRoundedRect(QRectF(cross.x() - arm / 2, cross.y() - thick / 2, arm, thick), 1, 1);
    p.drawRoundedRect(QRectF(cross.x() - thick / 2, cross.y() - arm / 2, thick, arm), 1, 1);
    for (const QPointF& o : {QPointF(0, -off), QPointF(off, 0), QPointF(0, off), QPointF(-off, 0)}) {
        // y grows downwards, so the offset with -off is the top button.
        p.setBrush(o == QPointF(0, -off) ? theme::Accent : QColor(0x4a, 0x51, 0x5f));
        p.drawEllipse(QRectF(buttons.x() + o.x() - d / 2, buttons.y() + o.y() - d / 2, d, d));
    }
}

void DrawGamepad(QPainter& p, const QRectF& r) {
    QPainterPath pad;
    const qreal w = r.width(), h = r.height();
    pad.addRoundedRect(QRectF(r.left() + w * 0.12, r.top(), w * 0.76, h * 0.62), h * 0.3, h * 0.3);
    pad.addEllipse(QRectF(r.left(), r.top() + h * 0.1, w * 0.4, h * 0.9));
    pad.addEllipse(QRectF(r.right() - w * 0.4, r.top() + h * 0.1, w * 0.4, h * 0.9));
    // The body and the two grips overlap. With the default odd-even rule the shared areas would
    // count as outside and become holes, so the winding rule has to be set before the path is
    // simplified.
    pad.setFillRule(Qt::WindingFill);
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, w / 70)));
    p.setBrush(Vertical(r, kBodyTop, kBodyBottom));
    // Simplifying merges the three shapes into one outline, so the pen does not draw the edges
    // that lie inside the pad.
    p.drawPath(pad.simplified());
    GameControls(p, QPointF(r.left() + w * 0.24, r.top() + h * 0.4), w * 0.14, w * 0.05,
                 QPointF(r.right() - w * 0.24, r.top() + h * 0.4), w * 0.05, w * 0.055);
}

void DrawConsole(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 1.5, 1.25);
    // The console takes the upper 42 percent of the height and the gamepad the lower half, with a
    // small gap between.
    const QRectF box(r.left() + r.width() * 0.08, r.top(), r.width() * 0.84, r.height() * 0.42);
    p.setPen(QPen(QColor(0x4a, 0x51, 0x5f), qMax<qreal>(1.0, r.width() / 80)));
    p.setBrush(Vertical(box, QColor(0x3d, 0x43, 0x50), QColor(0x23, 0x27, 0x30)));
    p.drawRoundedRect(box, box.height() * 0.16, box.height() * 0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::Accent);
    p.drawRoundedRect(QRectF(box.left() + box.width() * 0.08, box.center().y() - box.height() * 0.05,
                             box.width() * 0.4, box.height() * 0.1),
                      1, 1);
    p.drawEllipse(QRectF(box.right() - box.width() * 0.14, box.center().y() - box.height() * 0.08,
                         box.height() * 0.16, box.height() * 0.16));
    DrawGamepad(p, QRectF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.5, r.width() * 0.76,
                          r.height() * 0.5));
}

void DrawHandheld(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 2.2, 1.0);
    Body(p, r, r.height() * 0.45);
    // The screen covers the middle half of the width, and the controls are centred 13 percent in
    // from each end. The cross is 0.34 of the height, about 0.155 of the width, so it ends near 21
    // percent, short of the screen at 25.
    const qreal sw = r.width() * 0.5, sh = r.height() * 0.66;
    Screen(p, QRectF(r.center().x() - sw / 2, r.center().y() - sh / 2, sw, sh), 1.5);
    GameControls(p, QPointF(r.left() + r.width() * 0.13, r.center().y()), r.height() * 0.34,
                 r.height() * 0.11, QPointF(r.right() - r.width() * 0.13, r.center().y()), r.height() * 0.12,
                 r.height() * 0.13);
}

void DrawBox(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 1.3, 1.0);
    // The box takes the left 72 percent and the remote the right 16 percent; the space above the
    // box is filled by the small screen drawn last.
    const QRectF box(r.left(), r.top() + r.height() * 0.5, r.width() * 0.72, r.height() * 0.3);
    p.setPen(QPen(QColor(0x4a, 0x51, 0x5f), qMax<qreal>(1.0, r.width() / 70)));
    p.setBrush(Vertical(box, QColor(0x3d, 0x43, 0x50), QColor(0x1b, 0x1e, 0x25)));
    p.drawRoundedRect(box, box.height() * 0.25, box.height() * 0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::Accent);
    p.drawEllipse(QRectF(box.left() + box.width() * 0.1, box.center().y() - box.height() * 0.08,
                         box.height() * 0.16, box.height() * 0.16));
    // The remote, standing beside the box.
    const QRectF remote(r.right() - r.width() * 0.16, r.top(), r.width() * 0.16, r.height() * 0.8);
    Body(p, remote, remote.width() * 0.45);
    const qreal ring = remote.width() * 0.72;
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 90)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(remote.center().x() - ring / 2, remote.top() + remote.height() * 0.12, ring, ring));
    // A glimpse of the picture it plays.
    Screen(p, QRectF(r.left() + r.width() * 0.06, r.top(), r.width() * 0.58, r.height() * 0.4), 2);
}

void DrawWeb(QPainter& p, const QRectF& area) {
    const QRectF r = Fit(area, 1.35, 1.0);
    p.setPen(QPen(QColor(0x4a, 0x51, 0x5f), qMax<qreal>(1.0, r.width() / 80)));
    p.setBrush(Vertical(r, QColor(0x3d, 0x43, 0x50), QColor(0x2d, 0x32, 0x3d)));
    p.drawRoundedRect(r, r.height() * 0.1, r.height() * 0.1);
    const qreal bar = r.height() * 0.16;
    p.setPen(Qt::NoPen);
    const QColor dots[] = {theme::Danger, QColor(0xe6, 0x9f, 0x2e), QColor(0x23, 0xb0, 0x9c)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        // Positions count in title bar heights: the dots start at 0.45, 1.05 and 1.65 and the last
        // ends at 2.05, before the address field begins at 2.4. The loop limit has to match the
        // number of entries in dots.
        p.drawEllipse(QRectF(r.left() + bar * (0.45 + i * 0.6), r.top() + bar * 0.3, bar * 0.4, bar * 0.4));
    }
    p.setBrush(QColor(0x1b, 0x1e, 0x25));
    // Starts 2.4 bars in and is 2.8 bars narrower than the window, which leaves 0.4 of a bar free
    // on the right.
    p.drawRoundedRect(QRectF(r.left() + bar * 2.4, r.top() + bar * 0.22, r.width() - bar * 2.8, bar * 0.56),
                      2, 2);
    // The page keeps clear of the title bar. Its top 72 percent is the video, and the lines below
    // hint at a caption and a button.
    const QRectF page = r.adjusted(r.width() * 0.06, bar * 1.1, -r.width() * 0.06, -r.height() * 0.08);
    Screen(p, QRectF(page.left(), page.top(), page.width(), page.height() * 0.72), 2);
    p.setBrush(QColor(0x5d, 0x64, 0x72));
    p.drawRoundedRect(
        QRectF(page.left(), page.bottom() - page.height() * 0.16, page.width() * 0.6, page.height() * 0.1), 1,
        1);
    p.setBrush(theme::Accent);
    p.drawRoundedRect(QRectF(page.right() - page.width() * 0.25, page.bottom() - page.height() * 0.18,
                             page.width() * 0.25, page.height() * 0.14),
                      2, 2);
}

QFont Font(qreal pixels, bool bold) {
    QFont f = theme::UiFont(qMax(1, qRound(pixels)), bold);
    // The exact pixel size is set here again, so it holds however UiFont arrives at its own size.
    // At least 1 is used because Qt rejects a pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(pixels)));
    return f;
}

// Text centred in r at the largest size up to maxPx that fits its width.
void FittedText(QPainter& p, const QRectF& r, const QString& text, qreal maxPx, bool bold,
                const QColor& color, Qt::Alignment align = Qt::AlignCenter) {
    qreal px = maxPx;
    // Goes down in half steps until the text fits, but Font rounds to whole pixels: from 11.5 the
    // sizes measured are 12, 11, 11, 10. If nothing above 7 fits, the loop ends there, and a maxPx
    // of 7 or less is used as it is.
    for (; px > 7; px -= 0.5) {
        QFontMetricsF m(Font(px, bold));
        if (m.horizontalAdvance(text) <= r.width())
            break;
    }
    QFont f = Font(px, bold);
    p.setFont(f);
    p.setPen(color);
    // Text that is still too wide at the smallest size is cut with an ellipsis; text that fits
    // passes through whole.
    p.drawText(r, align, QFontMetrics(f).elidedText(text, Qt::ElideRight, int(r.width())));
}

void DrawBadge(QPainter& p, const QRectF& area, const TProfile& f) {
    QString text = f.Title;
    // A leading "HD " is taken off the title and shown as a chip instead, so the name itself can
    // be set larger: "HD MP4" gives the text "MP4" and the chip.
    const bool hd = text.startsWith(QLatin1String("HD "));
    if (hd)
        text = text.mid(3);
    const QRectF tile = Fit(area, 1.45, 1.0, 0.92);
    const QColor c = CategoryColor(f.categoryid);
    p.setPen(Qt::NoPen);
    p.setBrush(Vertical(tile, c.lighter(118), c.darker(118)));
    const qreal radius = tile.height() * 0.2;
    p.drawRoundedRect(tile, radius, radius);
    // A folded corner: the tile reads as a file.
    const qreal fold = tile.height() * 0.26;
    // A pale triangle laid over the corner; the tile below it is not cut away.
    QPainterPath corner;
    corner.moveTo(tile.right() - fold, tile.top());
    corner.lineTo(tile.right(), tile.top() + fold);
    corner.lineTo(tile.right() - fold, tile.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawPath(corner);
    if (f.categoryid == 3) {
        // A short waveform under the name marks sound.
        p.setBrush(QColor(255, 255, 255, 150));
        // Twelve bars at steps of 1.45 widths span 16.95 bar widths, 77 percent of the tile.
        // Starting at 12 percent they end at 89, nearly centred. The loop count must match the
        // number of heights.
        const qreal bw = tile.width() / 22;
        const qreal heights[] = {0.3, 0.6, 0.9, 0.5, 1.0, 0.7, 0.4, 0.8, 0.55, 0.35, 0.65, 0.3};
        const qreal base = tile.bottom() - tile.height() * 0.14;
        for (int i = 0; i < 12; ++i) {
            const qreal h = tile.height() * 0.2 * heights[i];
            p.drawRoundedRect(QRectF(tile.left() + tile.width() * 0.12 + i * bw * 1.45, base - h, bw, h),
                              bw / 2, bw / 2);
        }
    }
    // Audio tiles give up the lower 30 percent to the waveform, which moves the centre of the name
    // from 50 to 35 percent of the height.
    const QRectF label = f.categoryid == 3 ? tile.adjusted(0, 0, 0, -tile.height() * 0.3) : tile;
    FittedText(p, label.adjusted(tile.width() * 0.08, 0, -tile.width() * 0.08, 0), text, tile.height() * 0.42,
               true, Qt::white);
    if (hd) {
        // The chip deliberately hangs over the upper left corner, 6 percent of the width to the
        // side and 14 percent of the height above, which is part of why the tile fills only 0.92
        // of its area.
        const QRectF chip(tile.left() - tile.width() * 0.06, tile.top() - tile.height() * 0.14,
                          tile.width() * 0.44, tile.height() * 0.34);
        // Dark with a white ring, so it stands out from the tile and from any card behind it.
        p.setPen(QPen(Qt::white, qMax<qreal>(1.0, tile.height() / 22)));
        p.setBrush(theme::Slate);
        p.drawRoundedRect(chip, chip.height() * 0.3, chip.height() * 0.3);
        FittedText(p, chip, QStringLiteral("HD"), chip.height() * 0.7, true, Qt::white);
    }
}

void DrawDisc(QPainter& p, const QRectF& area, const TProfile& f) {
    const QRectF r = Fit(area, 1.0, 1.0, 0.96);
    QConicalGradient sheen(r.center(), 30);
    sheen.setColorAt(0.0, QColor(0xe9, 0xec, 0xf1));
    sheen.setColorAt(0.25, QColor(0xa9, 0xc8, 0xff));
    sheen.setColorAt(0.5, QColor(0xd5, 0xda, 0xe3));
    sheen.setColorAt(0.75, QColor(0xff, 0xd9, 0x9e));
    // Repeats the first colour, so no seam shows where the sweep closes.
    sheen.setColorAt(1.0, QColor(0xe9, 0xec, 0xf1));
    p.setPen(QPen(kBodyEdge, qMax<qreal>(1.0, r.width() / 60)));
    p.setBrush(sheen);
    p.drawEllipse(r);
    const qreal hub = r.width() * 0.3;
    p.setBrush(theme::Window);
    p.drawEllipse(QRectF(r.center().x() - hub / 2, r.center().y() - hub / 2, hub, hub));
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::NoPen);
    const qreal hole = r.width() * 0.12;
    // Clear erases the pixels whatever the brush colour, so the hole also goes through the card or
    // halo already painted behind the disc. The mode must go back to SourceOver afterwards, or the
    // band would erase instead of paint.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.drawEllipse(QRectF(r.center().x() - hole / 2, r.center().y() - hole / 2, hole, hole));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The format and its norm on a band across the disc.
    const QRectF band(r.left() - r.width() * 0.04, r.top() + r.height() * 0.62, r.width() * 1.08,
                      r.height() * 0.3);
    const QColor c = CategoryColor(4);
    p.setBrush(Vertical(band, c.lighter(115), c.darker(115)));
    p.drawRoundedRect(band, band.height() * 0.3, band.height() * 0.3);
    // Norm 1 is PAL; any other value is labelled NTSC.
    const QString norm = f.Norm == 1 ? QStringLiteral("PAL") : QStringLiteral("NTSC");
    FittedText(p, band.adjusted(band.width() * 0.06, 0, -band.width() * 0.06, 0), f.Title + " " + norm,
               band.height() * 0.62, true, Qt::white);
}

void DrawArt(QPainter& p, const QRectF& area, const TProfile& f) {
    // There is no default case, which lets the compiler warn when a TKind value has no painter.
    switch (KindOf(f)) {
    case TKind::Badge:
        return DrawBadge(p, area, f);
    case TKind::Disc:
        return DrawDisc(p, area, f);
    case TKind::Web:
        return DrawWeb(p, area);
    case TKind::Phone:
        return DrawPhone(p, area, 1.95, false);
    case TKind::CameraPhone:
        // Takes 8 percent off the top of the area for the lens. In an area 56 high that is 4.5
        // units; the phone becomes 51.5 high and 26.4 wide, and its lens rises 0.15 of that, about
        // 4 units.
        return DrawPhone(p, area.adjusted(0, area.height() * 0.08, 0, 0), 1.95, true);
    case TKind::Phablet:
        return DrawPhone(p, area, 1.75, false);
    case TKind::KeyboardPhone:
        return DrawKeyboardPhone(p, area);
    case TKind::Slider:
        return DrawSlider(p, area);
    case TKind::Tablet:
        return DrawTablet(p, area, false);
    case TKind::TabletPC:
        return DrawTablet(p, area, true);
    case TKind::Player:
        return DrawPlayer(p, area);
    case TKind::Box:
        return DrawBox(p, area);
    case TKind::TV:
        return DrawTV(p, area);
    case TKind::Console:
        return DrawConsole(p, area);
    case TKind::Handheld:
        return DrawHandheld(p, area);
    }
}

// The words in the name's brackets ("Phone 4-inch (5th gen.)" -> "5th gen.").
QString Bracketed(const QString& name) {
    // Takes the first pair of brackets only. It is static so that the expression is built once,
    // not for each profile.
    static const QRegularExpression re(QStringLiteral("\\(([^)]*)\\)"));
    const auto m = re.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString SizeText(const TProfile& f) {
    // A profile without a positive width and height gives an empty text, so no "0×0" appears under
    // the picture.
    return f.Width > 0 && f.Height > 0 ? QStringLiteral("%1\u00d7%2").arg(f.Width).arg(f.Height) : QString();
}

// What a device is, in a word or two.
QString DeviceNoun(TKind kind, const QString& name) {
    switch (kind) {
    case TKind::Phablet:
        return QStringLiteral("phablet");
    case TKind::Tablet:
        return QStringLiteral("tablet");
    case TKind::TabletPC:
        return QStringLiteral("Tablet PC");
    case TKind::KeyboardPhone:
        return QStringLiteral("Keyboard");
    case TKind::Slider:
        return QStringLiteral("Slider");
    case TKind::Player:
        return name.contains(QLatin1String("Music")) ? QStringLiteral("Music player")
                                                     : QStringLiteral("Media player");
    case TKind::Box:
        return QStringLiteral("Media box");
    case TKind::TV:
        // The TV wording is the profile's own name up to the first bracket.
        return name.section('(', 0, 0).trimmed();
    case TKind::Console:
        return QStringLiteral("Console");
    case TKind::Handheld:
        return QStringLiteral("Handheld");
    default:
        // This test respects case and is reached for the phone kinds. KindOf has already taken
        // "Portable media player" out as a Player, so what arrives here is a name such as "Touch
        // media player".
        return name.contains(QLatin1String("media player")) ? QStringLiteral("Touch player")
                                                            : QStringLiteral("phone");
    }
}

// Two short lines under the picture: what it is, and what it makes.
QStringList Caption(const TProfile& f) {
    const TKind kind = KindOf(f);
    if (kind == TKind::Badge || kind == TKind::Disc) {
        QString detail = Bracketed(f.Name);
        // Brackets that are missing or only repeat the title say nothing new, so the second line
        // is made from the rest of the name.
        if (detail.isEmpty() || detail == f.Title) {
            detail = f.Name.section('(', 0, 0);
            detail.remove(f.Title, Qt::CaseInsensitive);
            // Drops the word Video unless nothing else is left. With title "MP4", the name "HEVC
            // MP4 Video" ends as "HEVC", while "MP4 Video (MP4)" keeps "Video" instead of an empty
            // line.
            if (!detail.trimmed().isEmpty() && detail.trimmed() != QLatin1String("Video"))
                detail.remove(QLatin1String(" Video"));
            detail = detail.trimmed();
        }
        return {f.Title, detail};
    }
    // Web profiles use the first two words of the name, then the title with the height, as in "MP4
    // 720p".
    if (kind == TKind::Web)
        return {f.Name.section(' ', 0, 1), QStringLiteral("%1 %2p").arg(f.Title).arg(f.Height)};
    static const QRegularExpression inches(QStringLiteral("(\\d+(\\.\\d+)?)-inch"));
    const auto m = inches.match(f.Name);
    QString noun = DeviceNoun(kind, f.Name);
    // "Phone 4.7-inch" becomes 4.7″ phone. A Tablet PC takes the other branch, because lowering
    // its letters would spoil the PC.
    if (m.hasMatch() && kind != TKind::TabletPC)
        noun = m.captured(1) + "\u2033 " + noun.toLower();
    else
        noun[0] = noun[0].toUpper();
    return {noun, SizeText(f)};
}

// The picture and the two text rows sit at fixed heights: 9 to 65, 70 to 85 and 86 to 99.
// ProfileIconHeight has to leave room for the last row, while the width may vary since each part
// is measured from it.
QImage MenuIcon(const TProfile& f) {
    QImage img = art::NewImage(ProfileIconWidth, ProfileIconHeight);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card(0.5, 0.5, ProfileIconWidth - 1, ProfileIconHeight - 1);
    p.setPen(QPen(theme::Border, 1));
    p.setBrush(Vertical(card, theme::Surface, theme::Window));
    p.drawRoundedRect(card, 9, 9);
    DrawArt(p, QRectF(10, 9, ProfileIconWidth - 20, 56), f);
    const QStringList lines = Caption(f);
    FittedText(p, QRectF(4, 70, ProfileIconWidth - 8, 15), lines.value(0), 11.5, true, theme::Text);
    FittedText(p, QRectF(4, 86, ProfileIconWidth - 8, 13), lines.value(1), 10, false, theme::TextDim);
    return img;
}

// The information panel's picture: 200x230, blended onto the panel at its top-left corner.
QImage PanelPicture(const TProfile& f) {
    QImage img = art::NewImage(200, 230);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A soft accent halo behind the picture.
    QRadialGradient halo(QPointF(100, 92), 96);
    QColor a = theme::Accent;
    a.setAlpha(70);
    halo.setColorAt(0, a);
    a.setAlpha(0);
    halo.setColorAt(1, a);
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(100, 92), 96, 96);
    DrawArt(p, QRectF(24, 18, 152, 148), f);
    const QStringList lines = Caption(f);
    FittedText(p, QRectF(6, 176, 188, 24), lines.value(0), 19, true, theme::Text);
    FittedText(p, QRectF(6, 202, 188, 20), lines.value(1), 15, false, theme::TextDim);
    return img;
}

// r should be square, because the width sets the strokes, the inset and many sizes in both
// directions. At 32 units the stroke is 2.88 and the drawing area inside the inset 24.3 wide.
void DrawCategoryGlyph(QPainter& p, int category, const QRectF& r) {
    const QColor c = theme::Accent;
    const qreal w = r.width();
    QPen pen(c, w * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF in = r.adjusted(w * 0.12, w * 0.12, -w * 0.12, -w * 0.12);
    switch (category) {
    case 0: { // custom: two sliders
        for (int i = 0; i < 2; ++i) {
            const qreal y = in.top() + in.height() * (0.3 + 0.4 * i);
            p.drawLine(QPointF(in.left(), y), QPointF(in.right(), y));
            p.setBrush(c);
            // The knobs sit at different places, 0.68 on the upper line and 0.3 on the lower, so
            // the pair reads as sliders.
            const qreal x = in.left() + in.width() * (i ? 0.3 : 0.68);
            p.drawEllipse(QPointF(x, y), w * 0.1, w * 0.1);
            p.setBrush(Qt::NoBrush);
        }
        break;
    }
    case 1: // recent: a clock
        p.drawEllipse(in);
        p.drawLine(in.center(), in.center() + QPointF(0, -in.height() * 0.3));
        p.drawLine(in.center(), in.center() + QPointF(in.width() * 0.22, in.height() * 0.1));
        break;
    case 2: { // video: a clapper of film
        const QRectF body = in.adjusted(0, in.height() * 0.28, 0, 0);
        p.drawRoundedRect(body, 2, 2);
        p.drawLine(QPointF(in.left(), in.top() + in.height() * 0.16), QPointF(in.right(), in.top()));
        QPainterPath tri;
        const QPointF m = body.center();
        tri.moveTo(m + QPointF(-w * 0.09, -w * 0.12));
        tri.lineTo(m + QPointF(w * 0.13, 0));
        tri.lineTo(m + QPointF(-w * 0.09, w * 0.12));
        tri.closeSubpath();
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawPath(tri);
        break;
    }
    case 3: { // audio: a note
        p.drawLine(QPointF(in.left() + in.width() * 0.38, in.bottom() - in.height() * 0.18),
                   QPointF(in.left() + in.width() * 0.38, in.top()));
        p.drawLine(QPointF(in.left() + in.width() * 0.38, in.top()),
                   QPointF(in.right(), in.top() + in.height() * 0.2));
        p.drawLine(QPointF(in.right(), in.top() + in.height() * 0.2),
                   QPointF(in.right(), in.bottom() - in.height() * 0.3));
        // The note heads are filled after the stem and beam, so they cover the ends of the
        // strokes.
        p.setBrush(c);
        p.drawEllipse(QPointF(in.left() + in.width() * 0.22, in.bottom() - in.height() * 0.16), w * 0.13,
                      w * 0.1);
        p.drawEllipse(QPointF(in.right() - in.width() * 0.16, in.bottom() - in.height() * 0.28), w * 0.13,
                      w * 0.1);
        break;
    }
    case 4: // discs
        p.drawEllipse(in);
        p.drawEllipse(QRectF(in.center() - QPointF(w * 0.1, w * 0.1), QSizeF(w * 0.2, w * 0.2)));
        break;
    case 5: // web: a globe
        p.drawEllipse(in);
        p.drawEllipse(in.adjusted(in.width() * 0.28, 0, -in.width() * 0.28, 0));
        p.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
        break;
    case 6: // phone beside a tablet
        p.drawRoundedRect(
            QRectF(in.left(), in.top() + in.height() * 0.1, in.width() * 0.62, in.height() * 0.8), 2, 2);
        p.drawRoundedRect(QRectF(in.right() - in.width() * 0.3, in.top() + in.height() * 0.35,
                                 in.width() * 0.3, in.height() * 0.55),
                          2, 2);
        break;
    case 9: // keyboard phone
        p.drawRoundedRect(in.adjusted(in.width() * 0.18, 0, -in.width() * 0.18, 0), 3, 3);
        // Key dots are single points made round by the pen cap, so the pen width is their size.
        // The thinner pen keeps them apart, and the usual one is put back for the line above them.
        p.setPen(QPen(c, w * 0.07, Qt::SolidLine, Qt::RoundCap));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                p.drawPoint(QPointF(in.left() + in.width() * (0.36 + x * 0.14),
                                    in.top() + in.height() * (0.68 + y * 0.16)));
        p.setPen(pen);
        p.drawLine(QPointF(in.left() + in.width() * 0.32, in.top() + in.height() * 0.5),
                   QPointF(in.right() - in.width() * 0.32, in.top() + in.height() * 0.5));
        break;
    case 11: { // handheld and console
        const QRectF pad = in.adjusted(0, in.height() * 0.2, 0, -in.height() * 0.2);
        p.drawRoundedRect(pad, pad.height() * 0.45, pad.height() * 0.45);
        p.drawLine(QPointF(pad.left() + pad.width() * 0.18, pad.center().y()),
                   QPointF(pad.left() + pad.width() * 0.38, pad.center().y()));
        p.drawLine(QPointF(pad.left() + pad.width() * 0.28, pad.center().y() - pad.height() * 0.22),
                   QPointF(pad.left() + pad.width() * 0.28, pad.center().y() + pad.height() * 0.22));
        p.setBrush(c);
        p.drawEllipse(QPointF(pad.right() - pad.width() * 0.25, pad.center().y()), w * 0.05, w * 0.05);
        break;
    }
    case 12: // TV
        p.drawRoundedRect(in.adjusted(0, in.height() * 0.08, 0, -in.height() * 0.26), 2, 2);
        p.drawLine(QPointF(in.center().x() - in.width() * 0.22, in.bottom()),
                   QPointF(in.center().x() + in.width() * 0.22, in.bottom()));
        break;
    case 13: // others: a grid of tiles
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                p.drawRoundedRect(QRectF(in.left() + x * in.width() * 0.56, in.top() + y * in.height() * 0.56,
                                         in.width() * 0.44, in.height() * 0.44),
                                  2, 2);
        break;
    default: { // the makers' phone pages: a phone, with a mark per page so they stay apart
        const QRectF phone = in.adjusted(in.width() * 0.22, 0, -in.width() * 0.22, 0);
        p.drawRoundedRect(phone, 3, 3);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        // Page 7 gets one dot, page 8 two, and any other number without a case of its own three.
        const int dots = category == 7 ? 1 : category == 8 ? 2 : 3;
        for (int i = 0; i < dots; ++i)
            p.drawEllipse(
                QPointF(phone.center().x() + (i - (dots - 1) / 2.0) * w * 0.12, phone.bottom() - w * 0.12),
                w * 0.04, w * 0.04);
        break;
    }
    }
}

QImage CategoryIcon(int category) {
    QImage img = art::NewImage(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawCategoryGlyph(p, category, QRectF(0, 0, 32, 32));
    return img;
}

// Unlike art::Save it takes a complete path, creates the folder and reports failure to the caller,
// so the remaining pictures can still be written.
bool Save(const QImage& img, const QString& givenPath) {
    const QString path = art::ScaledName(givenPath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (img.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

// Returns false if the catalogue cannot be read, in which case nothing is drawn, or if at least
// one picture could not be written.
bool DrawProfileArt(const QString& formatDatPath, const QString& outDir) {
    TProfileTable profiles;
    QString error;
    if (!ReadShippedCatalogue(formatDatPath, profiles, error)) {
        // A carriage return in the message would send the terminal back to the start of the line
        // and overwrite the text, so it is printed as a space.
        std::fprintf(stderr, "%s: %s\n", qPrintable(formatDatPath), qPrintable(error.replace('\r', ' ')));
        return false;
    }
    const QString folder = outDir.endsWith('/') ? outDir : outDir + '/';
    bool ok = true;
    for (const TProfile& f : profiles) {
        // Save stands to the left of && so that it runs even after an earlier failure; the other
        // way round, the first error would skip all later files. Profiles that share an Icon share
        // the paths, and the last one drawn stays.
        ok = Save(MenuIcon(f), ProfileMenuIconPath(folder, f.Icon)) && ok;
        ok = Save(PanelPicture(f), ProfilePicturePath(folder, f.Icon)) && ok;
    }
    for (int c = 0; c < PageCount; ++c)
        ok = Save(CategoryIcon(c), CategoryIconPath(folder, c)) && ok;
    return ok;
}
