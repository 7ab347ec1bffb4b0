/*
 * Renders the splash picture, the two looping GIF animations, the finishing sound and the desktop
 * icons. Each picture is drawn on a QImage by a painter that is ended before the image is stored
 * or saved, and the helpers from Painting.h supply the shapes, the scale and the scaled file
 * names. The output folder and scale are shared state, so both must be set before DrawMotionArt or
 * DrawIconArt runs. A write that fails ends the process, so no step has to report an error to its
 * caller.
 */
#include <QDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Art.h"
#include "GifWriter.h"
#include "Painting.h"
#include "Sound.h"
#include "controls/Theme.h"

namespace art {
namespace {

// Does not return, so callers need no recovery path after a failed write.
void Fail(const QString& what) {
    std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(what));
    std::exit(1);
}

// 420 x 160 with alpha: a card with a soft shadow on a transparent ground.
void Splash() {
    QImage img = NewImage(420, 160);
    QPainter p(&img);
    SetupPainter(p);
    const QRectF card(10, 8, 400, 140);
    // The shadow is eight stacked translucent layers, largest first. Alpha climbs from 5 at i = 8
    // to 19 at i = 1, and the overlap makes it darkest near the card. The outermost layer reaches
    // y = 157.2, just inside the 160 high image.
    for (int i = 8; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(16, 24, 40, 5 + (8 - i) * 2));
        p.drawPath(Rounded(card.adjusted(-i * 0.6, -i * 0.3 + 2, i * 0.6, i * 0.9 + 2), 14 + i));
    }
    QLinearGradient g(card.topLeft(), card.bottomRight());
    g.setColorAt(0, QColor(0xff, 0xff, 0xff));
    g.setColorAt(1, QColor(0xf1, 0xf5, 0xfd));
    p.setBrush(g);
    p.setPen(QPen(QColor(0xd9, 0xe0, 0xea), 1));
    p.drawPath(Rounded(card, 14));
    // A band of accent along the bottom edge.
    p.save();
    // Without this clip the square ends of the band would stick out past the card's rounded
    // corners.
    p.setClipPath(Rounded(card, 14));
    QLinearGradient band(card.left(), 0, card.right(), 0);
    band.setColorAt(0, theme::AccentDown);
    band.setColorAt(1, theme::AccentHover);
    p.fillRect(QRectF(card.left(), card.bottom() - 6, card.width(), 6), band);
    p.restore();
    DrawMark(p, QRectF(38, 38, 70, 70));
    DrawText(p, QRectF(128, 36, 270, 40), "Ravelstone", 30, true, theme::Text,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(p, QRectF(130, 76, 270, 22), "Video Converter", 15, false, theme::TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(p, QRectF(130, 104, 270, 18), "Version 7.6", 11, false, theme::TextDisabled,
             Qt::AlignLeft | Qt::AlignVCenter);
    p.end();
    SaveAs(img, "App_date.dat");
}

// An indeterminate bar for the 331 x 10 strip of the busy window.
void LoadGif() {
    std::vector<GifFrame> frames;
    const int w = 331, h = 10, count = 36;
    for (int i = 0; i < count; ++i) {
        // GIF has no partial transparency, so antialiased edges are blended onto the window colour
        // here.
        QImage img = NewImage(w, h, theme::Window);
        QPainter p(&img);
        SetupPainter(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe3, 0xe8, 0xf0));
        p.drawPath(Rounded(QRectF(0, 0, w, h), 5));
        const double t = double(i) / count;
        const double eased = 0.5 - 0.5 * std::cos(t * M_PI * 2);
        const double len = 70 + 50 * std::sin(t * M_PI);
        // Moves the highlight from just off the left edge towards just off the right. Frame 0 has
        // len 70 and x = -70, frame 18 has len 120 and x = 105.5; a frame 36 would be as empty as
        // frame 0, so the loop closes without a jump.
        const double x = -len + (w + len) * (t < 1 ? t : 1) * 1.0;
        (void)eased;
        QLinearGradient g(x, 0, x + len, 0);
        QColor tail = theme::Accent;
        tail.setAlpha(0);
        g.setColorAt(0, tail);
        g.setColorAt(0.7, theme::AccentHover);
        g.setColorAt(1, theme::Accent);
        p.setClipPath(Rounded(QRectF(0, 0, w, h), 5));
        p.setBrush(g);
        p.drawPath(Rounded(QRectF(x, 0, len, h), 5));
        p.end();
        frames.push_back({img, 4});
    }
    if (!WriteGif(OutputFolder() + ScaledName("Load.gif"), frames))
        Fail(ScaledName("Load.gif"));
}

// A spinning disc for the DVD progress window.
void LoadDvdGif() {
    std::vector<GifFrame> frames;
    const int s = 48, count = 24;
    for (int i = 0; i < count; ++i) {
        QImage img = NewImage(s, s, theme::Window);
        QPainter p(&img);
        SetupPainter(p);
        const QPointF c(s / 2.0, s / 2.0);
        p.setPen(QPen(QColor(0xe3, 0xe8, 0xf0), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(c, 18, 18);
        p.setPen(QPen(theme::Accent, 4.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise, so the minus sign turns the arc
        // clockwise by 15 degrees a frame. count must divide 360 evenly or the loop jumps.
        const int start = -i * (360 / count) * 16;
        p.drawArc(QRectF(c.x() - 18, c.y() - 18, 36, 36), start, 100 * 16);
        DrawGlyph(p, Glyph::Disc, QRectF(c.x() - 9, c.y() - 9, 18, 18), theme::TextDim, 1.4);
        p.end();
        frames.push_back({img, 4});
    }
    if (!WriteGif(OutputFolder() + ScaledName("LoadDVD.gif"), frames))
        Fail(ScaledName("LoadDVD.gif"));
}

} // namespace

void DrawMotionArt() {
    Splash();
    LoadGif();
    LoadDvdGif();
    // Sound has no pixel density, so it is written in the scale 1 pass only.
    if (Scale() == 1 && !WriteWav(OutputFolder() + "Complete.wav", Chime(44100), 44100))
        Fail("Complete.wav");
}

void DrawIconArt() {
    if (Scale() != 1)
        return; // the desktop takes the icon in each size it shows
    QDir().mkpath(OutputFolder() + "Icons");
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        // Built directly because size is already the exact pixel count wanted.
        QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        SetupPainter(p);
        // The program mark with a little room around it, as desktop icons keep.
        const qreal m = size * 0.06;
        DrawMark(p, QRectF(m, m, size - 2 * m, size - 2 * m));
        p.end();
        SaveAs(img, QStringLiteral("Icons/ravelstone-%1.png").arg(size));
    }
}

} // namespace art
