/*
 * Paints the background pictures of the program's windows and the button strips that lie on them,
 * and writes each through Save under a name made of the form and the control. A table gives each
 * ordinary window its size, title and optional extra drawing; DrawWindowArt walks it, painting the
 * common face first and the extras over it. The dark player window and the strips follow as single
 * calls. Coordinates are drawing units, so the same code serves both scales; the output folder and
 * scale must be set before DrawWindowArt runs, as main does.
 */
#include <functional>
#include <vector>

#include "Art.h"
#include "Painting.h"
#include "controls/Theme.h"

namespace art {
namespace {

// One row of the window table. The name becomes the picture's file name, so two rows with the same
// name would write the same file.
struct WindowArt {
    const char* name;
    int w, h, ellipse;
    const char* title;
    int header; // 0: no title band
    // Painted after the common face and therefore on top of it. It may be empty; calling an empty
    // std::function throws, so it is tested before use.
    std::function<void(QPainter&)> extra;
};

void Badge(QPainter& p, const QPointF& c, qreal d, Glyph g, const QColor& tint) {
    p.setPen(Qt::NoPen);
    QColor soft = tint;
    // 36 of 255 is about 14 percent opacity. Only the copy is made pale, so the glyph keeps the
    // full tint.
    soft.setAlpha(36);
    p.setBrush(soft);
    p.drawEllipse(c, d / 2, d / 2);
    DrawGlyph(p, g, QRectF(c.x() - d * 0.3, c.y() - d * 0.3, d * 0.6, d * 0.6), tint, d > 40 ? 2.4 : 1.8);
}

// Fills the whole rounded window black, then lays a bar of the given height along the top and
// another along the bottom. With h = 473 and bottom = 51 the lower bar starts at y = 422.
void DarkPlayerFace(QPainter& p, int w, int h, int header, int bottom) {
    SetupPainter(p);
    const QColor chrome(0x1d, 0x21, 0x29);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(Rounded(QRectF(0, 0, w, h), 5));
    p.save();
    // The bars are plain rectangles; without this clip their square corners would stick out of the
    // rounded outline. The restore below lifts the clip again before the mark is drawn.
    p.setClipPath(Rounded(QRectF(0, 0, w, h), 5));
    p.fillRect(QRectF(0, 0, w, header), chrome);
    p.fillRect(QRectF(0, h - bottom, w, bottom), chrome);
    // A lighter line on the top row of the lower bar. It has to come after the bar's own fill,
    // which covers the same row.
    p.fillRect(QRectF(0, h - bottom, w, 1), QColor(0x2c, 0x32, 0x3d));
    p.restore();
    // Centres the 13-unit mark in the header: 21 gives y = 4. Dividing by 2.0 keeps the half unit
    // that an even header height would need.
    DrawMark(p, QRectF(6, (header - 13) / 2.0, 13, 13));
}

// Builds the table afresh on each call. The drawing functions capture nothing, so the returned
// rows depend on no local state; their coordinates start at the window's top left corner.
std::vector<WindowArt> Windows() {
    std::vector<WindowArt> list = {
        {"TForm_Tips", 400, 210, 11, "Tips", 30,
         [](QPainter& p) { Badge(p, QPointF(22, 71), 26, Glyph::Info, theme::Accent); }},
        {"TForm_Tips.Question", 400, 210, 11, "Tips", 30,
         [](QPainter& p) { Badge(p, QPointF(22, 71), 26, Glyph::Question, theme::Accent); }},
        {"TForm_saveof", 400, 180, 11, "Save Profile", 30,
         [](QPainter& p) {
             DrawText(p, QRectF(24, 44, 352, 36), "Save the current settings as a custom profile named:", 12,
                      false, theme::TextDim, Qt::AlignLeft | Qt::AlignVCenter);
         }},
        {"TForm_wait", 358, 85, 9, "", 0,
         [](QPainter& p) {
             Badge(p, QPointF(26, 27), 24, Glyph::Refresh, theme::Accent);
             DrawText(p, QRectF(46, 12, 300, 30), "Working on it, please wait\u2026", 13, true, theme::Text,
                      Qt::AlignLeft | Qt::AlignVCenter);
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(0xe3, 0xe8, 0xf0));
             // A radius of half the bar's height gives it fully round ends.
             p.drawPath(Rounded(QRectF(11, 54, 331, 10), 5));
         }},
        {"TForm_sub_wait", 358, 85, 11, "", 0, nullptr},
        {"TForm_about", 500, 330, 11, "About", 30,
         [](QPainter& p) {
             // 210 units on either side of the 80-unit mark centre it in the 500-unit window.
             DrawMark(p, QRectF(210, 58, 80, 80));
             DrawText(p, QRectF(0, 142, 500, 30), "Ravelstone", 24, true, theme::Text);
             // Right-aligned so that the word ends at x = 244, with the rest of the line left
             // empty.
             DrawText(p, QRectF(120, 176, 124, 20), "Version", 14, false, theme::TextDim,
                      Qt::AlignRight | Qt::AlignVCenter);
             DrawText(p, QRectF(60, 212, 380, 40),
                      "Convert video and audio for every screen and player:\nformats, devices, trimming, "
                      "cropping and effects.",
                      12, false, theme::TextDim);
             p.fillRect(QRectF(40, 270, 420, 1), theme::Border);
             DrawText(p, QRectF(0, 276, 500, 30), "Made with care for people who love their videos.", 11,
                      false, theme::TextDisabled);
         }},
        {"TForm_help", 500, 330, 11, "Help Center", 30,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(theme::AccentSoft);
             p.drawEllipse(QPointF(110, 170), 74, 74);
             // The 80-unit glyph box has its middle at (110, 170), the centre of the disc; move
             // both together.
             DrawGlyph(p, Glyph::Book, QRectF(70, 130, 80, 80), theme::Accent, 3.0);
             DrawText(p, QRectF(204, 70, 270, 30), "How can we help?", 20, true, theme::Text,
                      Qt::AlignLeft | Qt::AlignVCenter);
             DrawText(p, QRectF(204, 108, 270, 100),
                      "The online user guide walks through adding files, choosing a profile, editing and "
                      "converting, with answers to the most common questions.",
                      12, false, theme::TextDim, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
         }},
        {"TForm_havenew", 400, 210, 9, "New Version Available", 30,
         [](QPainter& p) { Badge(p, QPointF(22, 71), 26, Glyph::Download, theme::Accent); }},
        {"TForm_nonew", 400, 210, 9, "Check for Updates", 30,
         [](QPainter& p) { Badge(p, QPointF(200, 78), 44, Glyph::Check, QColor(0x1f, 0xa8, 0x6a)); }},
        {"Tform_updata", 400, 210, 9, "Check for Updates", 30, nullptr},
        {"TForm_Set", 650, 540, 11, "Setting", 30, nullptr},
        {"TForm_option", 500, 411, 11, "Option", 30, nullptr},
        {"TForm_INFO", 450, 555, 11, "Source File Information", 30, nullptr},
        {"TForm_download", 600, 425, 11, "Download Video", 30, nullptr},
        {"TForm_downloadfile", 700, 560, 11, "Download File", 30, nullptr},
        {"TForm_loaddvd", 352, 151, 9, "Load DVD", 30, nullptr},
        {"TForm_loaddvdprogress", 352, 151, 9, "Loading DVD", 20, nullptr},
        {"TForm_clip", 900, 600, 11, "Trim", 33, nullptr},
        {"TForm_crop", 900, 600, 11, "Crop", 30, nullptr},
        {"TForm_edit", 900, 600, 11, "Edit", 30, nullptr},
        {"TForm_merge", 900, 600, 11, "Merge", 30, nullptr},
        {"TForm_uninstall", 496, 360, 0, "", 0,
         [](QPainter& p) {
             // Covers the upper 300 units of the face; below the dividing line, the last 59 units
             // keep what DrawWindowFace painted.
             p.fillRect(QRectF(0, 0, 496, 300), theme::Surface);
             p.fillRect(QRectF(0, 300, 496, 1), theme::Border);
         }},
    };
    return list;
}

// Writes the confirm, cancel and close strips of one form, for example "TForm_Tips.OK_BUTTON". The
// sizes are per frame; Strip puts the four states into one picture.
void DialogButtons(const char* form) {
    const QString f(form);
    Save(Strip(80, 23, PrimaryButton("OK")), f + ".OK_BUTTON");
    Save(Strip(80, 23, SecondaryButton("Cancel")), f + ".CANCEL_BUTTON");
    Save(Strip(24, 24, IconButton(Glyph::Close, 10, true)), f + ".Close");
}

} // namespace

void DrawWindowArt() {
    for (const WindowArt& w : Windows()) {
        QImage img = NewImage(w.w, w.h);
        QPainter p(&img);
        DrawWindowFace(p, QSize(w.w, w.h), w.ellipse, w.title, w.header);
        if (w.extra)
            w.extra(p);
        // Painting must be finished before the image is written, so the painter is ended here and
        // not left to its destructor at the end of the block.
        p.end();
        Save(img, w.name);
    }
    // The player window is dark around the picture, as players are.
    {
        QImage img = NewImage(689, 473);
        QPainter p(&img);
        DarkPlayerFace(p, 689, 473, 21, 51);
        DrawText(p, QRectF(26, 0, 300, 21), "Play", 11, true, QColor(0xc8, 0xcd, 0xd6),
                 Qt::AlignLeft | Qt::AlignVCenter);
        p.end();
        Save(img, "TForm_play");
    }
    // Only forms that need all three buttons belong in this list; the about and help windows get
    // just a close strip below.
    for (const char* form :
         {"TForm_Tips", "TForm_saveof", "TForm_havenew", "TForm_nonew", "TForm_loaddvd",
          "TForm_loaddvdprogress", "TForm_Set", "TForm_option", "TForm_clip", "TForm_crop", "TForm_edit",
          "TForm_merge", "TForm_download", "TForm_downloadfile", "TForm_INFO"})
        DialogButtons(form);
    Save(Strip(24, 24, IconButton(Glyph::Close, 10, true)), "TForm_about.Close");
    Save(Strip(24, 24, IconButton(Glyph::Close, 10, true)), "TForm_help.Close");
    Save(Strip(239, 50, PrimaryButton("Open the User Guide", Glyph::Book, 15)), "TForm_help.GuideButton");
    Save(Strip(80, 23, SecondaryButton("Update Log")), "TForm_havenew.UpdateLog");
    Save(Strip(30, 23, SecondaryButton("", Glyph::FolderOpen, 12)), "TForm_INFO.GlimButton1");
    Save(Strip(80, 23, SecondaryButton("Cancel")), "TForm_uninstall.Cancel");
    {
        QImage img = NewImage(64, 64);
        QPainter p(&img);
        SetupPainter(p);
        // A diameter of 62 in a 64-unit picture leaves one unit free on each side.
        Badge(p, QPointF(32, 32), 62, Glyph::Trash, theme::Accent);
        p.end();
        Save(img, "TForm_uninstall.Picture");
    }
    Save(Strip(80, 23, PrimaryButton("Download")), "TForm_havenew.Download");
    // The add-download dialog: Download is its main action; the tile stands in the task list
    // for a video whose page gave no picture, beside the audio and DVD tiles.
    Save(Strip(80, 23, SecondaryButton("Analyze")), "TForm_download.Analyze");
    Save(Strip(80, 23, PrimaryButton("Download")), "TForm_download.Download");
    Save(ThumbnailTile(QColor(0x6b, 0x5b, 0xd6), QColor(0x45, 0x38, 0xa8), Glyph::Film, "Online Video"),
         "TForm_download.Image_video");

    // Player transport (dark chrome).
    auto dark = [](Glyph g, qreal size) {
        // Both values are captured by copy because Strip calls this function after the outer
        // lambda has returned and its parameters are gone.
        return [g, size](QPainter& p, const QRectF& r, State s) {
            const QColor ink = s == State::Disabled ? QColor(0x55, 0x5c, 0x68)
                               : s == State::Normal ? QColor(0xc8, 0xcd, 0xd6)
                                                    : Qt::white;
            // Only the hover and down frames get a plate behind the glyph. The inset of one unit
            // keeps plates of neighbouring frames in the strip from touching.
            if (s == State::Hover || s == State::Down) {
                p.setPen(Qt::NoPen);
                p.setBrush(s == State::Hover ? QColor(0x34, 0x3a, 0x46) : theme::AccentDown);
                p.drawPath(Rounded(r.adjusted(1, 1, -1, -1), 4));
            }
            DrawGlyph(p, g, QRectF(r.center().x() - size / 2, r.center().y() - size / 2, size, size), ink,
                      1.6);
        };
    };
    Save(Strip(24, 17, dark(Glyph::Close, 8)), "TForm_play.Close");
    Save(Strip(24, 17, dark(Glyph::Fullscreen, 9)), "TForm_play.Maximize");
    Save(Strip(24, 17, dark(Glyph::Minimize, 9)), "TForm_play.Restore");
    for (auto [name, g] :
         {std::pair{"Play", Glyph::Play}, std::pair{"Pause", Glyph::Pause}, std::pair{"Stop", Glyph::Stop},
          std::pair{"Previous", Glyph::ChevronLeft}, std::pair{"Next", Glyph::ChevronRight},
          std::pair{"Volume", Glyph::Volume}, std::pair{"Snapshot", Glyph::Snapshot},
          std::pair{"Fullscreen", Glyph::Fullscreen}})
        Save(Strip(29, 25, dark(g, 13)), QString("Player.") + name);
    // Light transport for the editing windows.
    for (auto [name, g] :
         {std::pair{"Play", Glyph::Play}, std::pair{"Pause", Glyph::Pause}, std::pair{"Stop", Glyph::Stop},
          std::pair{"Previous", Glyph::ChevronLeft}, std::pair{"Next", Glyph::ChevronRight},
          std::pair{"Section", Glyph::Scissors}, std::pair{"RotateLeft", Glyph::Rotate},
          std::pair{"FlipH", Glyph::FlipH}, std::pair{"FlipV", Glyph::FlipV}})
        Save(Strip(29, 25, IconButton(g, 13)), QString("Edit.") + name);
    // Trim markers: 10 x 14 pins.
    for (auto [name, left] : {std::pair{"Edit.MarkerStart", true}, std::pair{"Edit.MarkerEnd", false}}) {
        // The flag is captured with an initializer because a structured binding cannot be captured
        // by its plain name before C++20.
        Save(Strip(10, 14,
                   [left = left](QPainter& p, const QRectF& r, State s) {
                       const QColor c = s == State::Disabled ? theme::TextDisabled
                                        : s == State::Normal ? theme::Accent
                                                             : theme::AccentDown;
                       QPainterPath pin;
                       const qreal x0 = r.left() + 1, x1 = r.right() - 1;
                       // The two pins are mirror images. In a 10 x 14 frame the start pin has its
                       // long straight edge at x = 9 from top to bottom, then slants up to (1,
                       // 10); the end pin has that edge at x = 1.
                       pin.moveTo(left ? x1 : x0, r.top());
                       pin.lineTo(left ? x1 : x0, r.bottom());
                       pin.lineTo(left ? x0 : x1, r.bottom() - 4);
                       pin.lineTo(left ? x0 : x1, r.top());
                       pin.closeSubpath();
                       p.setPen(Qt::NoPen);
                       p.setBrush(c);
                       p.drawPath(pin);
                   }),
             name);
    }
    // Page selectors.
    Save(Strip(110, 30, SelectorButton("")), "Selector");
}

} // namespace art
