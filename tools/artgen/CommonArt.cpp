/*
 * Draws the widget pictures that belong to no single window: check and radio indicators, the combo
 * arrow, the shared buttons and a scroll bar. DrawCommonArt is the entry point and hands each
 * finished image to Save under its skin name. SaveScrollBar also serves MainArt.cpp, hence its
 * prefix and size parameters. Button strips come from Strip, which takes a callback that paints
 * one frame; only the scroll thumb lays out its four frames by hand.
 */
#include "Art.h"
#include "Painting.h"
#include "controls/Theme.h"

namespace art {
namespace {

void Radio(const char* name, bool checked) {
    QImage img = NewImage(16, 16);
    QPainter p(&img);
    SetupPainter(p);
    p.setPen(QPen(checked ? theme::Accent : QColor(0xa9, 0xb1, 0xbd), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Accent);
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    }
    p.end();
    Save(img, name);
}

} // namespace

// Both arrows are square, width by width, so a caller fitting the bar into a fixed height must
// take 2 * width off it to get trackHeight.
void SaveScrollBar(const char* prefix, int width, int trackHeight) {
    const QString base(prefix);
    auto arrow = [width](Glyph g) {
        return Strip(width, width, [g](QPainter& p, const QRectF& r, State s) {
            const QColor ink = s == State::Disabled ? theme::TextDisabled
                               : s == State::Normal ? QColor(0x8a, 0x93, 0xa1)
                                                    : theme::Accent;
            if (s == State::Hover || s == State::Down) {
                p.setPen(Qt::NoPen);
                p.setBrush(s == State::Hover ? theme::Subtle : QColor(0xdb, 0xe1, 0xea));
                p.drawPath(Rounded(r.adjusted(1.5, 1.5, -1.5, -1.5), 3));
            }
            DrawGlyph(p, g, r.adjusted(3, 3, -3, -3), ink, 1.6);
        });
    };
    Save(arrow(Glyph::ChevronUp), base + ".Button1");
    Save(arrow(Glyph::ChevronDown), base + ".Button2");
    Save(Strip(width, trackHeight,
               [](QPainter& p, const QRectF& r, State s) {
                   p.setPen(Qt::NoPen);
                   p.setBrush(s == State::Down ? QColor(0xdf, 0xe4, 0xeb) : QColor(0xea, 0xee, 0xf3));
                   const qreal w = 6;
                   p.drawPath(Rounded(QRectF(r.center().x() - w / 2, r.top() + 1, w, r.height() - 2), w / 2));
               }),
         base + ".Space");
    // Thumb source: rows 0-4 top cap, 5-9 bottom cap, 10-14 body, last 10 rows the grip.
    QImage bar = NewImage(4 * width, 25);
    {
        QPainter p(&bar);
        SetupPainter(p);
        const State states[4] = {State::Normal, State::Hover, State::Down, State::Disabled};
        for (int i = 0; i < 4; ++i) {
            const QColor c = states[i] == State::Hover      ? QColor(0xa3, 0xad, 0xbb)
                             : states[i] == State::Down     ? theme::Accent
                             : states[i] == State::Disabled ? QColor(0xe1, 0xe5, 0xeb)
                                                            : QColor(0xc2, 0xc9, 0xd3);
            // Centres the 8-pixel thumb in its frame: with width 17, frame 1 starts at 17 and x is
            // 17 + 8.5 - 4 = 21.5.
            const qreal x = i * width + width / 2.0 - 4;
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.save();
            // The shape is 12 rows high but only rows 0-4 pass the clip, so its rounded top shows
            // and its bottom curve does not.
            p.setClipRect(QRectF(i * width, 0, width, 5));
            p.drawPath(Rounded(QRectF(x, 0, 8, 12), 4));
            p.restore();
            p.save();
            // Starting at -2 makes the 12-row shape end at row 10, so rows 5-9 hold just its
            // rounded bottom.
            p.setClipRect(QRectF(i * width, 5, width, 5));
            p.drawPath(Rounded(QRectF(x, -2, 8, 12), 4));
            p.restore();
            p.fillRect(QRectF(x, 10, 8, 5), c);
            // Same colour as the body, so the grip rows show no marks of their own.
            p.fillRect(QRectF(x, 15, 8, 10), c);
        }
    }
    Save(bar, base + ".Bar");
}

void DrawCommonArt() {
    Save(CheckBoxImage(16, false, false), "CheckBox.Unchecked");
    Save(CheckBoxImage(16, false, true), "CheckBox.UncheckedHover");
    Save(CheckBoxImage(16, true, false), "CheckBox.Checked");
    Save(CheckBoxImage(16, true, true), "CheckBox.CheckedHover");
    Radio("Radio.Unchecked", false);
    Radio("Radio.Checked", true);
    {
        QImage img = NewImage(10, 6);
        QPainter p(&img);
        SetupPainter(p);
        // The 10 by 10 glyph box is shifted up by 2, so its rows 2-7 land in the 6-row image and
        // the rest is cut off.
        DrawGlyph(p, Glyph::ChevronDown, QRectF(0, -2, 10, 10), theme::TextDim, 1.5);
        p.end();
        Save(img, "Combo.Arrow");
    }
    // Buttons any window may use.
    Save(Strip(80, 23, PrimaryButton("OK")), "Button.OK");
    Save(Strip(80, 23, SecondaryButton("Cancel")), "Button.Cancel");
    Save(Strip(80, 23, SecondaryButton("Reset")), "Button.Reset");
    Save(Strip(80, 23, SecondaryButton("Apply")), "Button.Apply");
    Save(Strip(80, 23, SecondaryButton("Browse")), "Button.Browse");
    Save(Strip(80, 23, SecondaryButton("Default")), "Button.Default");
    Save(Strip(24, 24, IconButton(Glyph::Close, 10, true)), "Button.Close");
    Save(Strip(24, 17, IconButton(Glyph::Close, 8, true, 3)), "Button.CloseSmall");
    SaveScrollBar("ScrollBar", 17, 200);
}

} // namespace art
