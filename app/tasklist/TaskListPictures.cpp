/*
 * Supplies the artwork the task list paints with. Each picture comes from the skin, or is drawn in
 * code when the skin has none, so painting code need not test for a null image. The set is built
 * once by the first call to Pictures() and only read afterwards, while menu icons are drawn anew
 * on each call. BlendOverlay works on raw pixels, which is why every picture is first brought to
 * the same 32-bit premultiplied format; its target has to be a 32-bit image too.
 */
#include "tasklist/TaskListPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "controls/Skin.h"
#include "controls/Theme.h"

QFont ListFont() {
    QFont f = theme::UiFont(12);
    f.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
    return f;
}

// The list's pictures, each with a plain stand-in drawn here when its file is missing.
TListPictures::TListPictures() {
    // The width and height only size the drawn substitute; a skin picture keeps its own size. The
    // substitute is cleared first because a new QImage holds uninitialised pixels.
    auto load = [](const char* name, int w, int h, auto fallback) {
        QImage img = SkinPicture(QStringLiteral("TForm1.") + QLatin1String(name))
                         .toImage()
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (img.isNull()) {
            img = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            fallback(p, QRectF(0, 0, w, h));
        }
        return img;
    };
    const char* rowNames[4] = {"list_1", "list_2", "list_3", "list_4"};
    for (int i = 0; i < 4; ++i)
        rows[i] = load(rowNames[i], kTaskRowWidth, kTaskRowHeight, [i](QPainter& p, const QRectF& r) {
            // Bit 0 of the index picks the border and bit 1 the fill, matching the sum PaintList
            // uses to choose a row: 3 gives an accent border on the soft accent fill.
            p.setPen(QPen(i % 2 ? theme::Accent : theme::Border, 1));
            p.setBrush(i >= 2 ? theme::AccentSoft : theme::Surface);
            p.drawRoundedRect(r.adjusted(0.5, 1.5, -0.5, -1.5), 7, 7);
        });
    auto box = [](bool on) {
        return [on](QPainter& p, const QRectF& r) {
            p.setPen(QPen(on ? theme::Accent : theme::TextDim, 1.3));
            p.setBrush(on ? theme::Accent : theme::Surface);
            p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
            if (on) {
                p.setPen(QPen(Qt::white, 2));
                p.drawPolyline(QPolygonF({{5, 9}, {8, 12}, {13, 6}}));
            }
        };
    };
    checkOn = load("check_true", 18, 18, box(true));
    checkOff = load("check_false", 18, 18, box(false));
    play = load("play_image", 108, 100, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 24, 32));
        p.drawEllipse(r.center(), 22, 22);
        p.setBrush(Qt::white);
        const QPointF c = r.center();
        p.drawPolygon(QPolygonF({c + QPointF(-7, -10), c + QPointF(11, 0), c + QPointF(-7, 10)}));
    });
    // White lets the overlay through and black keeps the picture below: at mask 0 the weight is 0
    // for any level up to 255. The disc's radius is half a pixel larger than the one in play, so
    // that disc's edge is covered.
    playMask = load("play_mask_image", 108, 100, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, Qt::black);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(r.center(), 22.5, 22.5);
    });
    close = load("Image_close", 18, 18, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Danger);
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 1.7));
        p.drawLine(QPointF(6, 6), QPointF(12, 12));
        p.drawLine(QPointF(6, 12), QPointF(12, 6));
    });
    auto tile = [](const QColor& c, const char* caption) {
        return [c, caption](QPainter& p, const QRectF& r) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(r, 5, 5);
            p.setPen(Qt::white);
            p.setFont(theme::UiFont(13, true));
            p.drawText(r, Qt::AlignCenter, QString::fromLatin1(caption));
        };
    };
    done = load("Image_done", 130, 100, tile(QColor(0x2b, 0xb6, 0x7a), "Done"));
    auto choice = [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(theme::Border, 1));
        p.setBrush(theme::Window);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    };
    audio = load("Image_audio", 138, 20, choice);
    sub = load("Image_sub", 129, 20, choice);
    editNo = load("Image_edit_no", 92, 17, [](QPainter&, const QRectF&) {});
    // PaintList stretches this 8-unit strip sideways over the finished part of a row at the same
    // height of 52, so the accent line at the bottom stays 3 units thick.
    taskProgress = load("task_progress", 8, 52, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, theme::AccentSoft);
        p.fillRect(QRectF(0, 49, 8, 3), theme::Accent);
    });
    progress =
        load("Progress_image", 8, 8, [](QPainter& p, const QRectF& r) { p.fillRect(r, theme::Accent); });
    const char* iconNames[3] = {"Image_clip", "Image_crop", "Image_effect"};
    for (int i = 0; i < 3; ++i)
        icons[i] = load(iconNames[i], 104, 21, [](QPainter& p, const QRectF&) {
            // Each state is one 26-wide frame, so frame f begins at 26 * f: state 2 covers 52 to
            // 78. PaintRow cuts a frame out by this same step, so all four have to stay equally
            // wide.
            const QColor washes[4] = {theme::Surface, theme::AccentSoft, theme::RaisedDown, theme::Accent};
            for (int f = 0; f < 4; ++f) {
                p.setPen(Qt::NoPen);
                p.setBrush(washes[f]);
                p.drawRoundedRect(QRectF(f * 26 + 1, 0.5, 24, 20), 4, 4);
            }
        });
}

// The static is built on the first call. A fallback may draw text, which Qt allows only once the
// application object exists, so the first call has to come after that.
const TListPictures& Pictures() {
    static const TListPictures pictures;
    return pictures;
}

// Every channel is mixed on its own and the target keeps its alpha. With level 80 a white mask
// gives weight 80, so about a third of the play picture shows; a mask value of 100 gives -75,
// which is clamped to 0 and leaves the target as it was.
void BlendOverlay(QImage& target, int x, int y, const QImage& givenPlay, const QImage& givenMask, int level) {
    // x, y are in the list's units; the pixels go at the target's own scale.
    const qreal r = target.devicePixelRatio();
    // At a target ratio of 2, a 108x100 picture of ratio 1 becomes 216x200 pixels. The format is
    // set again after scaling because the loop below reads each pixel as a QRgb.
    auto atScale = [r](const QImage& img) {
        if (qFuzzyCompare(img.devicePixelRatio(), r))
            return img;
        const QSize size = (QSizeF(LogicalSize(img)) * r).toSize();
        return img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage play = atScale(givenPlay), mask = atScale(givenMask);
    x = qRound(x * r);
    y = qRound(y * r);
    const int w = std::min(play.width(), mask.width()), h = std::min(play.height(), mask.height());
    for (int j = 0; j < h; ++j) {
        // Rows scrolled partly out of view give a negative y, so lines and pixels outside the
        // target are skipped; writing them would run past the image's memory.
        if (y + j < 0 || y + j >= target.height())
            continue;
        auto* dst = reinterpret_cast<QRgb*>(target.scanLine(y + j));
        const auto* src = reinterpret_cast<const QRgb*>(play.constScanLine(j));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(j));
        for (int i = 0; i < w; ++i) {
            if (x + i < 0 || x + i >= target.width())
                continue;
            QRgb& d = dst[x + i];
            auto mix = [level](int dc, int sc, int mc) {
                const int weight = std::max(0, mc + level - 255);
                return (dc * (255 - weight) + sc * weight) / 255;
            };
            d = qRgba(mix(qRed(d), qRed(src[i]), qRed(m[i])), mix(qGreen(d), qGreen(src[i]), qGreen(m[i])),
                      mix(qBlue(d), qBlue(src[i]), qBlue(m[i])), qAlpha(d));
        }
    }
}

// The 32x32 pixmap has a ratio of 2, so the shapes use a 16x16 grid and stay sharp on dense
// screens. The index is the item's place in CreateMenu's array, and 7 falls to the default case.
QIcon MenuIcon(int index) {
    QPixmap pm(32, 32);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::TextDim, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 0:
        p.setBrush(theme::Accent);
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{5, 3.5}, {13, 8}, {5, 12.5}}));
        break;
    case 1:
        p.setPen(QPen(theme::Danger, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
        break;
    case 2:
        p.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
        p.drawRoundedRect(QRectF(4.5, 4.5, 7, 9), 1.5, 1.5);
        p.drawLine(QPointF(6.5, 2.5), QPointF(9.5, 2.5));
        break;
    case 3:
        p.drawLine(QPointF(4, 12), QPointF(11.5, 4.5));
        p.drawLine(QPointF(3.5, 12.5), QPointF(6, 12.5));
        p.drawLine(QPointF(10, 3), QPointF(13, 6));
        break;
    case 4:
        p.drawPath([] {
            QPainterPath f;
            f.moveTo(2.5, 4);
            f.lineTo(6.5, 4);
            f.lineTo(8, 5.5);
            f.lineTo(13.5, 5.5);
            f.lineTo(13.5, 12.5);
            f.lineTo(2.5, 12.5);
            f.closeSubpath();
            return f;
        }());
        break;
    case 5:
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(8, 7.5), QPointF(8, 11));
        p.drawPoint(QPointF(8, 5.2));
        break;
    case 6:
        p.drawRoundedRect(QRectF(5.5, 5.5, 7.5, 8), 1.5, 1.5);
        p.drawPolyline(QPolygonF({{3, 10.5}, {3, 3}, {9.5, 3}}));
        break;
    default:
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
        p.drawEllipse(QRectF(5.5, 2.5, 5, 11));
        break;
    }
    p.end();
    return QIcon(pm);
}
