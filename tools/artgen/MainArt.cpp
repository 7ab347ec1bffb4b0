/*
 * Paints the main window's pictures and saves each under a name that starts with "TForm1": the
 * full background, the start picture of the empty list, the row faces with their icons and tiles,
 * and the button strips. DrawMainArt is the entry point and runs four painters that share no
 * image, so they may run in any order. Each picture goes from a fresh QImage through a QPainter
 * that is ended before Save takes the image. The layout is plain numbers in window or row
 * coordinates, and several pictures must line up with one another, so moving one usually means
 * moving its partners.
 */
#include <utility>

#include "Art.h"
#include "Painting.h"
#include "controls/Theme.h"

namespace art {
namespace {

// Works in window coordinates, 1000 x 650. The surfaces go down first under a clip, then the text
// and lines without it.
void MainBackground() {
    QImage img = NewImage(1000, 650);
    QPainter p(&img);
    DrawWindowFace(p, QSize(1000, 650), 11, "", 0);
    // The fills below are square-cornered. This clip keeps them from painting over the window's
    // rounded corners, and the restore further down lifts it.
    p.save();
    p.setClipPath(Rounded(QRectF(0.5, 0.5, 999, 649), 5.5));
    // Title and tool band.
    p.fillRect(QRectF(0, 0, 1000, 108), theme::Surface);
    // The areas share edges: the tool band ends at 108, this rule takes row 108, the side panel
    // runs from 109 to 587 and the bottom bar from 587 to 650. Changing one height means shifting
    // the next start.
    p.fillRect(QRectF(0, 108, 1000, 1), theme::Border);
    // Profile panel on the right.
    p.fillRect(QRectF(753, 109, 247, 478), theme::Surface);
    p.fillRect(QRectF(753, 109, 1, 478), theme::Border);
    // Bottom bar.
    p.fillRect(QRectF(0, 587, 1000, 63), theme::Surface);
    p.fillRect(QRectF(0, 587, 1000, 1), theme::Border);
    p.restore();
    SetupPainter(p);
    DrawMark(p, QRectF(12, 5, 18, 18));
    // Measured with the same size and weight as the name drawn next, so the second text begins 8
    // pixels after the name whatever font is in use. A change to one size must be made in both
    // calls.
    const qreal titleWidth = QFontMetricsF(theme::UiFont(14, true)).horizontalAdvance("Ravelstone");
    DrawText(p, QRectF(38, 1, 300, 26), "Ravelstone", 14, true, theme::Text,
             Qt::AlignLeft | Qt::AlignVCenter);
    DrawText(p, QRectF(38 + titleWidth + 8, 1, 300, 26), "Video Converter", 12, false, theme::TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    // A hairline between the two tool groups.
    p.fillRect(QRectF(407, 46, 1, 44), theme::Border);

    DrawText(p, QRectF(764, 120, 220, 26), "OUTPUT PROFILE", 11, true, theme::TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);
    p.fillRect(QRectF(764, 540, 222, 1), theme::Border);
    DrawText(p, QRectF(764, 552, 140, 27), "Fine-tune the output", 11, false, theme::TextDim,
             Qt::AlignLeft | Qt::AlignVCenter);

    DrawText(p, QRectF(16, 606, 84, 28), "Save to", 12, true, theme::Text, Qt::AlignLeft | Qt::AlignVCenter);
    // The output folder edit inside it is borderless on the surface colour.
    p.setPen(QPen(QColor(0xc9, 0xd0, 0xda), 1));
    p.setBrush(theme::Surface);
    // The half-pixel origin puts the one-pixel outline squarely on whole pixels: the box covers
    // columns 100 to 475 and rows 607 to 632.
    p.drawPath(Rounded(QRectF(100.5, 607.5, 375, 25), 4));
    p.end();
    Save(img, "TForm1");
}

// The picture is 753 wide, which is where the background's side panel begins. Everything inside
// hangs from the centre point c, so the group moves as one.
void StartPicture() {
    QImage img = NewImage(753, 473, theme::Window);
    QPainter p(&img);
    SetupPainter(p);
    const QRectF zone(24.5, 22.5, 704, 428);
    p.setPen(QPen(QColor(0xc3, 0xcd, 0xdc), 1.5, Qt::DashLine));
    p.setBrush(QColor(0xfa, 0xfb, 0xfd));
    p.drawPath(Rounded(zone, 14));
    // The zone's centre is (376.5, 236.5), so c is (376.5, 196.5). Lifting it by 40 leaves room
    // for the three text lines, which start at 266.5 and end at 352.5, well inside the zone's
    // bottom edge at 450.5.
    const QPointF c(zone.center().x(), zone.center().y() - 40);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::AccentSoft);
    p.drawEllipse(c, 54, 54);
    DrawGlyph(p, Glyph::Film, QRectF(c.x() - 30, c.y() - 30, 60, 60), theme::Accent, 3.2);
    p.setBrush(theme::Accent);
    p.drawEllipse(QPointF(c.x() + 38, c.y() + 36), 15, 15);
    // This 16-pixel box starts at an offset of (30, 28), so its middle is at (38, 36), the centre
    // of the badge disc beneath it.
    DrawGlyph(p, Glyph::Plus, QRectF(c.x() + 30, c.y() + 28, 16, 16), Qt::white, 2.4);
    DrawText(p, QRectF(0, c.y() + 70, 753, 34), "Add your videos to get started", 20, true, theme::Text);
    DrawText(p, QRectF(0, c.y() + 106, 753, 24),
             "Click \u201cAdd Video\u201d above, or drop files onto this window.", 13, false, theme::TextDim);
    DrawText(p, QRectF(0, c.y() + 132, 753, 24),
             "Then pick an output profile on the right and press Convert.", 13, false, theme::TextDim);
    p.end();
    Save(img, "TForm1.LOGO_IMAGE");
}

void RowPictures() {
    // 716 x 104 row faces carry the edit icons at rest; text, check box, thumbnail, choices,
    // and state icons are drawn over them by the list.
    auto row = [](bool current, bool downloading) {
        QImage img = NewImage(716, 104);
        QPainter p(&img);
        SetupPainter(p);
        // With the one-pixel pen the outline fills rows 1 to 102, leaving one blank row above and
        // below the card.
        const QRectF card(0.5, 1.5, 715, 101);
        p.setPen(QPen(current ? theme::Accent : theme::Border, current ? 1.5 : 1));
        p.setBrush(theme::Surface);
        p.drawPath(Rounded(card, 7));
        // Thumbnail well.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1d, 0x21, 0x29));
        // Painted after the card, and kept between its top and bottom outlines: the well spans
        // rows 2 to 101.
        p.drawPath(Rounded(QRectF(3, 2, 130, 100), 5));
        // Column rule between source and output facts.
        p.fillRect(QRectF(455, 30, 1, 42), theme::Border);
        if (!downloading) {
            const Glyph icons[3] = {Glyph::Scissors, Glyph::Crop, Glyph::Wand};
            // Left edges of the three edit buttons within the row. The offsets 6.5 and 83.5 match
            // the button strips below: a 26 x 21 frame laid at (611, 79) puts its glyph at (617.5,
            // 83.5), exactly over this one. The disabled icons further down use the same three
            // numbers.
            const int xs[3] = {611, 644, 678};
            for (int i = 0; i < 3; ++i)
                DrawGlyph(p, icons[i], QRectF(xs[i] + 6.5, 83.5, 13, 13), QColor(0x8a, 0x93, 0xa1), 1.5);
        }
        p.end();
        return img;
    };
    // The number in the name is 1, plus 1 for the current row, plus 2 for a downloading row, so
    // list_4 is both.
    Save(row(false, false), "TForm1.list_1");
    Save(row(true, false), "TForm1.list_2");
    Save(row(false, true), "TForm1.list_3");
    Save(row(true, true), "TForm1.list_4");

    for (auto [name, glyph] :
         {std::pair{"TForm1.Image_clip", Glyph::Scissors}, std::pair{"TForm1.Image_crop", Glyph::Crop},
          std::pair{"TForm1.Image_effect", Glyph::Wand}}) {
        // normal, pointer over, pressed, set
        Save(Strip(26, 21,
                   [glyph = glyph](QPainter& p, const QRectF& r, State s) {
                       // The resting ink is the same grey as the icons in the row face, so a
                       // button at rest looks like the row itself. The strip's fourth frame does
                       // not show a greyed button here but an edit that is in force, in full
                       // accent colour.
                       QColor wash = Qt::transparent, ink(0x8a, 0x93, 0xa1);
                       if (s == State::Hover) {
                           wash = theme::AccentSoft;
                           ink = theme::Accent;
                       } else if (s == State::Down) {
                           wash = QColor(0xd3, 0xe1, 0xfc);
                           ink = theme::AccentDown;
                       } else if (s == State::Disabled) { // the "set" frame
                           wash = theme::Accent;
                           ink = Qt::white;
                       }
                       p.setPen(Qt::NoPen);
                       // At rest the wash is not used. The plate is white instead, so that it
                       // covers the icon already painted in the row.
                       p.setBrush(s == State::Normal ? QColor(Qt::white) : wash);
                       p.drawPath(Rounded(r.adjusted(1, 0.5, -1, -0.5), 4));
                       DrawGlyph(p, glyph, QRectF(r.left() + 6.5, r.top() + 4.5, 13, 13), ink, 1.5);
                   }),
             name);
    }
    {
        // An opaque patch with paler icons that hides the row's own when laid at (616, 84), hence
        // the 616 taken off each position. The glyphs land at 1.5, 34.5 and 68.5 across, and the
        // -0.5 down gives 83.5 in the row.
        QImage img = NewImage(92, 17, theme::Surface);
        QPainter p(&img);
        SetupPainter(p);
        const Glyph icons[3] = {Glyph::Scissors, Glyph::Crop, Glyph::Wand};
        const int xs[3] = {611, 644, 678};
        for (int i = 0; i < 3; ++i)
            DrawGlyph(p, icons[i], QRectF(xs[i] - 616 + 6.5, -0.5, 13, 13), QColor(0xd0, 0xd5, 0xdd), 1.5);
        p.end();
        Save(img, "TForm1.Image_edit_no");
    }
    Save(CheckBoxImage(18, true, false), "TForm1.check_true");
    Save(CheckBoxImage(18, false, false), "TForm1.check_false");
    {
        // Two pictures of equal size that belong together: the disc with its glyph, and a mask
        // that is white where the disc shows and black elsewhere. Their sizes and centres must
        // stay the same.
        QImage play = NewImage(108, 100), mask = NewImage(108, 100, Qt::black);
        QPainter p(&play);
        SetupPainter(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 24, 32));
        p.drawEllipse(QPointF(54, 50), 22, 22);
        DrawGlyph(p, Glyph::Play, QRectF(42, 38, 26, 24), Qt::white);
        p.end();
        QPainter m(&mask);
        SetupPainter(m);
        m.setPen(Qt::NoPen);
        m.setBrush(Qt::white);
        // Half a pixel larger than the disc, so the disc's smooth edge falls within the white.
        m.drawEllipse(QPointF(54, 50), 22.5, 22.5);
        m.end();
        Save(play, "TForm1.play_image");
        Save(mask, "TForm1.play_mask_image");
    }
    {
        QImage img = NewImage(18, 18);
        QPainter p(&img);
        SetupPainter(p);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::Danger);
        p.drawEllipse(QRectF(1, 1, 16, 16));
        DrawGlyph(p, Glyph::Close, QRectF(4.5, 4.5, 9, 9), Qt::white, 1.7);
        p.end();
        Save(img, "TForm1.Image_close");
    }
    Save(ThumbnailTile(QColor(0x2b, 0xb6, 0x7a), QColor(0x17, 0x8f, 0x5d), Glyph::Check, "Done"),
         "TForm1.Image_done");
    Save(ThumbnailTile(theme::AccentHover, theme::AccentDown, Glyph::Music, "Audio"), "TForm1.Image_music");
    Save(ThumbnailTile(QColor(0x4a, 0x55, 0x68), QColor(0x2f, 0x38, 0x47), Glyph::Disc, "DVD Title"),
         "TForm1.Image_DVD");
    // Draws the empty face of a drop-down box. The glyph is placed from the left and the arrow
    // from the right, so any width works: at 138 the arrow spans 121 to 133, at 129 it spans 112
    // to 124, and the space between stays free.
    auto choice = [](const char* name, int w, Glyph g) {
        QImage img = NewImage(w, 20);
        QPainter p(&img);
        SetupPainter(p);
        p.setPen(QPen(theme::Border, 1));
        p.setBrush(theme::Window);
        p.drawPath(Rounded(QRectF(0.5, 0.5, w - 1, 19), 4));
        DrawGlyph(p, g, QRectF(4, 3.5, 13, 13), theme::TextDim, 1.4);
        DrawGlyph(p, Glyph::ChevronDown, QRectF(w - 17, 4, 12, 12), theme::TextDim, 1.5);
        p.end();
        Save(img, name);
    };
    choice("TForm1.Image_audio", 138, Glyph::Speaker);
    choice("TForm1.Image_sub", 129, Glyph::Subtitle);
    {
        // Every column is alike, so the picture can be widened or repeated sideways without a
        // seam. The accent line takes the bottom three rows, 49 to 51.
        QImage img = NewImage(8, 52);
        img.fill(QColor(0xd6, 0xe4, 0xff));
        QPainter p(&img);
        p.fillRect(QRectF(0, 49, 8, 3), theme::Accent);
        p.end();
        Save(img, "TForm1.task_progress");
        QImage bar = NewImage(8, 8, theme::Accent);
        Save(bar, "TForm1.Progress_image");
    }
}

void Buttons() {
    // One line per button: the picture's name, the size of a single frame, and the face that Strip
    // calls to paint each state. A new plain button needs just a new line in the table.
    struct Btn {
        const char* name;
        int w, h;
        Face face;
    };
    const Btn buttons[] = {
        {"TForm1.Close", 32, 26, IconButton(Glyph::Close, 11, true)},
        {"TForm1.Minimize", 40, 26, IconButton(Glyph::Minimize, 12)},
        {"TForm1.GlimButton1", 41, 26, IconButton(Glyph::Menu, 13)},
        {"TForm1.GlimButton2", 37, 26, IconButton(Glyph::Help, 14)},
        {"TForm1.GlimButton3", 48, 26, IconButton(Glyph::Gear, 14)},
        {"TForm1.GlimButton4", 43, 26, IconButton(Glyph::Refresh, 14)},
        {"TForm1.GlimButton8", 43, 26, IconButton(Glyph::Facebook, 14)},
        {"TForm1.ADD_VIDEO", 151, 64, ToolButton("Add Video", Glyph::Plus)},
        {"TForm1.GlimButton9", 55, 64, IconButton(Glyph::ChevronDown, 14, false, 8)},
        {"TForm1.Clear_button", 176, 64, ToolButton("Clear List", Glyph::Trash)},
        {"TForm1.DOWNLOAD_VIDEO", 200, 64, ToolButton("Download Video", Glyph::Download)},
        {"TForm1.ADD_DVD", 140, 64, ToolButton("Add DVD", Glyph::Disc)},
        {"TForm1.select_Button", 55, 64, IconButton(Glyph::ChevronDown, 14, false, 8)},
        {"TForm1.videofile_button", 57, 64, IconButton(Glyph::FolderOpen, 22, false, 8)},
        {"TForm1.Set_button", 85, 23, SecondaryButton("Settings", Glyph::Gear, 12)},
        {"TForm1.GlimButton7", 31, 23, SecondaryButton("", Glyph::Dots)},
        {"TForm1.GlimButton5", 90, 23, SecondaryButton("Open", Glyph::FolderOpen, 12)},
        {"TForm1.merge_button", 127, 29, SecondaryButton("Merge Videos", Glyph::Merge, 12)},
        {"TForm1.run_button", 135, 38, PrimaryButton("Convert", Glyph::Convert, 15)},
        {"TForm1.cancel_button", 135, 38, DangerButton("Stop", Glyph::Stop, 15)},
    };
    for (const Btn& b : buttons)
        Save(Strip(b.w, b.h, b.face), b.name);
    // The profile button: a picker box; the profile's name is its caption.
    Save(Strip(237, 40,
               [](QPainter& p, const QRectF& r, State s) {
                   // Hover and pressed share the accent outline and the filled arrow box; only the
                   // background tells them apart.
                   const bool lit = s == State::Hover || s == State::Down;
                   p.setPen(QPen(lit ? theme::Accent : QColor(0xc9, 0xd0, 0xda), lit ? 1.5 : 1));
                   p.setBrush(s == State::Down       ? theme::AccentSoft
                              : s == State::Disabled ? theme::Window
                                                     : theme::Surface);
                   // The inset is half of the 1.5 pen, so the lit outline stays inside its own
                   // frame.
                   p.drawPath(Rounded(r.adjusted(0.75, 0.75, -0.75, -0.75), 6));
                   p.setPen(Qt::NoPen);
                   p.setBrush(lit ? theme::Accent : theme::AccentSoft);
                   // QRectF's right() is left plus width, so in a 237 x 40 frame this box spans
                   // 203 to 231 across and 6 to 34 down, 6 pixels from the edges. The arrow's
                   // 16-pixel box sits in its middle.
                   p.drawPath(Rounded(QRectF(r.right() - 34, r.top() + 6, 28, 28), 5));
                   DrawGlyph(p, Glyph::ChevronDown, QRectF(r.right() - 28, r.top() + 12, 16, 16),
                             lit ? QColor(Qt::white) : theme::Accent, 2.0);
               }),
         "TForm1.FORMAT_BUTTON");
    // The bar is 470 high in all; taking off a 17-pixel button at each end leaves a track of 436.
    SaveScrollBar("TForm1.GlimScrollBar1", 17, 470 - 2 * 17);
}

} // namespace

void DrawMainArt() {
    MainBackground();
    StartPicture();
    RowPictures();
    Buttons();
}

} // namespace art
