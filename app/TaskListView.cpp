// The task list drawn into PaintBox1: rows, hover fade, mouse handling, the floating audio and
// subtitle choice, the list's context menu and its commands, the Clear button.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <cmath>

#include "Form_INFO.h"
#include "Form_Tips.h"
#include "Form_clip.h"
#include "Form_crop.h"
#include "Form_edit.h"
#include "Form_play.h"
#include "GlimButton.h"
#include "GlimImage.h"
#include "GlimScrollBar.h"
#include "MYPaintBox.h"
#include "Ostrelin.h"
#include "ProbeText.h"
#include "Setup.h"
#include "ShellOpen.h"
#include "Skin.h"
#include "Theme.h"

namespace {

// Paints the entries of TaskList as rows inside one paint box and turns mouse and wheel input over
// it back into commands, with no widget per row. Painting and hit testing share the row height,
// the ten-pixel margin and the scroll position, so a change on one side has to be matched on the
// other. A press selects the row in CurrentIndex; the release, the context menu, the choice list
// and the dialogs then work on that task. Hover and icon states live in fields that the painting
// reads back, with a timer fading the hover level. CreateListControls has to run first, since the
// other methods use the controls it makes.
constexpr int kRowHeight = 104;
constexpr int kListWidth = 728;
constexpr int kListHeight = 470;
constexpr int kRowWidth = 716;
// Opacity out of 255 of the play overlay and close button while the pointer is elsewhere. It is
// also the floor of the hover fade, so HoverLevel moves between this value and 255.
constexpr int kRestLevel = 80;
const QColor kInk(50, 50, 50);

// The rows' face: Arial, or its metric twin, at the rows' 14-pixel line height.
QFont ListFont() {
    QFont f = theme::UiFont(12);
    f.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
    return f;
}

// The list's pictures, each with a plain stand-in drawn here when its file is missing.
struct TListPictures {
    // The position encodes two flags: add 1 for the current row and 2 for a downloading one.
    // PaintBox1Paint computes the index that way, so the order cannot change on its own.
    QImage rows[4]; // list_1 normal, list_2 current, list_3 downloading, list_4 current downloading
    QImage checkOn, checkOff, play, playMask, close, done, audio, sub, editNo, taskProgress, progress;
    QImage icons[3]; // Image_clip, Image_crop, Image_effect: four 26x21 frames

    TListPictures() {
        // Loads one skin picture by name, or paints the given fallback on a transparent image of
        // the given size. The size matters only for the fallback; a loaded picture keeps its own.
        auto load = [](const char* name, int w, int h, auto fallback) {
            // The 32-bit format is required, not a preference: BlendOverlay reads the scan lines
            // of these pictures as QRgb values.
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
            rows[i] = load(rowNames[i], kRowWidth, kRowHeight, [i](QPainter& p, const QRectF& r) {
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
        // The fallback draws nothing, so without the picture a row that cannot be edited shows an
        // empty strip where its edit icons would be.
        editNo = load("Image_edit_no", 92, 17, [](QPainter&, const QRectF&) {});
        taskProgress = load("task_progress", 8, 52, [](QPainter& p, const QRectF& r) {
            p.fillRect(r, theme::AccentSoft);
            p.fillRect(QRectF(0, 49, 8, 3), theme::Accent);
        });
        progress =
            load("Progress_image", 8, 8, [](QPainter& p, const QRectF& r) { p.fillRect(r, theme::Accent); });
        const char* iconNames[3] = {"Image_clip", "Image_crop", "Image_effect"};
        for (int i = 0; i < 3; ++i)
            icons[i] = load(iconNames[i], 104, 21, [](QPainter& p, const QRectF&) {
                // One wash per 26-pixel frame: idle, hovered, pressed, and set on the task.
                // PaintRow picks the frame at state * 26, so state 2 starts at x = 52.
                const QColor washes[4] = {theme::Surface, theme::AccentSoft, theme::RaisedDown,
                                          theme::Accent};
                for (int f = 0; f < 4; ++f) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(washes[f]);
                    p.drawRoundedRect(QRectF(f * 26 + 1, 0.5, 24, 20), 4, 4);
                }
            });
    }
};

// Built on the first call instead of at program start, because the fallbacks draw text and that
// needs a running QGuiApplication. Later calls return the same object, so callers must copy a
// picture before painting on it.
const TListPictures& Pictures() {
    static const TListPictures pictures;
    return pictures;
}

void Text(QPainter& p, int x, int y, const QString& s) {
    p.drawText(QRect(x, y, 1000, 18), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
}

// Shortens the text to the rectangle's width using the painter's current font. Set the font first:
// bold text measured with the regular face would be cut in the wrong place.
void ElidedText(QPainter& p, const QRect& r, const QString& s, Qt::Alignment align = Qt::AlignLeft) {
    const QString shown = p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
    p.drawText(r, align | Qt::AlignTop | Qt::TextSingleLine, shown);
}

bool AnyEffect(const TDVDItem& t) {
    return t.FxLight || t.FxMosaic || t.FxContrast || t.FxGray || t.FxBlur || t.FxSharpen || t.FxEmboss ||
           t.FxNoise || t.FxOldFilm || t.FxRed || t.FxGreen || t.FxBlue || t.FxPencil;
}

// The play overlay, each channel weighted by (mask + level - 255) / 255.
void BlendOverlay(QImage& target, int x, int y, const QImage& play, const QImage& mask, int level) {
    const int w = std::min(play.width(), mask.width()), h = std::min(play.height(), mask.height());
    for (int j = 0; j < h; ++j) {
        // Rows scrolled partly out of view have overlay pixels outside the buffer. They are
        // skipped here and in the column test below, because scanLine and the raw pointer must
        // stay inside the image.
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
            // The target's own alpha is kept, so blending changes the colours and leaves the
            // buffer's coverage as it was.
            d = qRgba(mix(qRed(d), qRed(src[i]), qRed(m[i])), mix(qGreen(d), qGreen(src[i]), qGreen(m[i])),
                      mix(qBlue(d), qBlue(src[i]), qBlue(m[i])), qAlpha(d));
        }
    }
}

// The list menu's icons in item order: preview, remove, clear, edit, open file location,
// source information, copy address, go to the page.
QIcon MenuIcon(int index) {
    QPixmap pm(32, 32);
    // With a ratio of 2 the 32-pixel pixmap is drawn in 16-by-16 coordinates, which is why the
    // shapes below stay under 16 and still look sharp on dense screens.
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
    // Painting has to finish before the pixmap is handed to QIcon, as a pixmap should not be
    // copied while a painter is active on it.
    p.end();
    return QIcon(pm);
}

// Lines up the two centres. With the owner's centre at (600, 400) and a dialog of 400x300, whose
// rect centre is (199, 149), the dialog moves to (401, 251).
void CentreOver(QWidget* dialog, const QWidget* owner) {
    dialog->move(owner->geometry().center() - dialog->rect().center());
}

// Paint-box hit areas relative to the row top T; bounds exclusive unless told.
bool In(int v, int lo, int hi) {
    return v > lo && v < hi;
}
// Maps a pointer position to the parts of one row. The t given by the mouse handlers is ten pixels
// above the painted row, and rows are painted ten pixels in from the left, so both margins are
// part of the numbers here. The check box, drawn at (145, 4) in the row, is therefore found from x
// 155 and about t + 14. Move a picture in PaintRow and its area here must move by the same amount.
struct THit {
    int x, t, y; // pointer and row top
    bool Close() const { return x >= 707 && x <= 722 && In(y, t + 14, t + 31); }
    bool Check() const { return In(x, 155, 173) && In(y, t + 12, t + 30); }
    bool Thumb() const { return In(x, 13, 143) && In(y, t + 5, t + 105); }
    bool IconBand() const { return In(y, t + 90, t + 111); }
    // The three ranges are the drawing positions 611, 644 and 678 plus the margin of ten, each 26
    // wide. They do not overlap, so at most one icon matches a point.
    bool Icon(int icon, bool mouseUp = false) const {
        const int lo[3] = {621, 654, 688}, hi[3] = {647, 680, 714};
        if (!IconBand())
            return false;
        // The release test writes its right edge as inclusive; in whole pixels it covers 689 to
        // 713.
        if (icon == 2 && mouseUp)
            return x > 688 && x <= 713;
        return In(x, lo[icon], hi[icon]);
    }
    bool Audio() const { return x > 153 && x <= 290 && In(y, t + 90, t + 109); }
    bool Subtitle() const { return In(x, 296, 424) && In(y, t + 90, t + 109); }
};

} // namespace

void TOstrelin::CreateListControls() {
    const QPixmap back = main_back->Picture();
    // A crop of the window background at the paint box's own position, (1, 115), so the list looks
    // transparent. The fill underneath covers the case of a missing background picture.
    FListBack = QImage(kListWidth, kListHeight, QImage::Format_ARGB32_Premultiplied);
    FListBack.fill(theme::Window);
    if (!back.isNull()) {
        QPainter p(&FListBack);
        p.drawPixmap(0, 0, back, 1, 115, kListWidth, kListHeight);
    }

    auto button = [this](const char* name, int x, int y, int w, int h) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QLatin1String(name));
        b->setPicture(SkinPicture(QStringLiteral("TForm1.") + QLatin1String(name)));
        b->setGeometry(x, y, w, h);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    ADD_VIDEO = button("ADD_VIDEO", 15, 36, 151, 64);
    GlimButton9 = button("GlimButton9", 168, 36, 55, 64);
    Clear_button = button("Clear_button", 225, 36, 176, 64);
    Clear_button->setEnabled(false);
    run_button = button("run_button", 835, 601, 135, 38);
    run_button->setToolTip(QStringLiteral("Start conversion"));
    run_button->setEnabled(false);
    // Sibling widgets created later are stacked on top, so cancel_button, which already exists, is
    // raised above the buttons just made.
    cancel_button->raise();

    PaintBox1 = new TMYPaintBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(1, 115, kListWidth, kListHeight);
    // Without tracking, Qt sends move events only while a button is held, and the hover effects
    // would not work.
    PaintBox1->setMouseTracking(true);
    connect(PaintBox1, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox*, QPainter& c) { PaintBox1Paint(c); });
    connect(PaintBox1, &TMYPaintBox::OnMouseDown, this, &TOstrelin::PaintBox1MouseDown);
    connect(PaintBox1, &TMYPaintBox::OnMouseMove, this, &TOstrelin::PaintBox1MouseMove);
    connect(PaintBox1, &TMYPaintBox::OnMouseUp, this, &TOstrelin::PaintBox1MouseUp);

    GlimScrollBar1 = new TGlimScrollBar(this);
    GlimScrollBar1->setObjectName(QStringLiteral("GlimScrollBar1"));
    GlimScrollBar1->setPicture_Button1(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Button1")));
    GlimScrollBar1->setPicture_Button2(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Button2")));
    GlimScrollBar1->setPicture_Space(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Space")));
    GlimScrollBar1->setPicture_Bar(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Bar")));
    GlimScrollBar1->setGeometry(734, 115, 17, kListHeight);
    GlimScrollBar1->setMOVE(30);
    // Equal visible and total heights mean there is nothing to scroll; ScrollList leaves the
    // position alone in that state.
    GlimScrollBar1->setRange(kListHeight, kListHeight);
    connect(GlimScrollBar1, &TGlimScrollBar::OnChanged, this,
            [this](TGlimScrollBar*, int&) { RepaintList(); });

    // This picture covers the paint box and the scroll bar when visible. ShowListState shows it
    // for an empty list and hides it once there are tasks.
    LOGO_IMAGE = new TGlimImage(this);
    LOGO_IMAGE->setObjectName(QStringLiteral("LOGO_IMAGE"));
    LOGO_IMAGE->setPicture(SkinPicture(QStringLiteral("TForm1.LOGO_IMAGE")));
    LOGO_IMAGE->setGeometry(1, 113, 753, 473);
    connect(LOGO_IMAGE, &TGlimImage::OnMouseMove, this, [this](QMouseEvent*) { LOGO_IMAGE->unsetCursor(); });

    // A child of the window and not of the paint box, so it can extend past the list's edge.
    // PaintBox1MouseDown therefore has to add the paint box's offset when it places it.
    ListBox_item = new QListWidget(this);
    ListBox_item->setObjectName(QStringLiteral("ListBox_item"));
    ListBox_item->setFont(theme::UiFont(12));
    ListBox_item->setCursor(Qt::PointingHandCursor);
    ListBox_item->setStyleSheet(SkinStyleSheet());
    ListBox_item->hide();
    connect(ListBox_item, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBox_itemClick(ListBox_item->row(item)); });

    ANi_Timer.setInterval(50);
    connect(&ANi_Timer, &QTimer::timeout, this, &TOstrelin::ANi_TimerTimer);

    PopupMenu3 = new QMenu(this);
    AddVideos1 = PopupMenu3->addAction(QStringLiteral("Add Videos"), this, [this] { ImportWithDialog(11); });
    PopupMenu3->addSeparator();
    AddAudios1 = PopupMenu3->addAction(QStringLiteral("Add Audios"), this, [this] { ImportWithDialog(10); });
    // The filter index is set on the press, which comes before the click, so it is in place when
    // ImportFiles runs.
    connect(ADD_VIDEO, &TGlimButton::OnMouseDown, this, [this](QMouseEvent*) { FilterIndex = 12; });
    connect(ADD_VIDEO, &TGlimButton::OnClick, this, [this] { ImportFiles({}, false); });
    connect(GlimButton9, &TGlimButton::OnClick, this,
            [this] { PopupMenu3->popup(GlimButton9->mapToGlobal(QPoint(0, GlimButton9->height()))); });
    connect(Clear_button, &TGlimButton::OnClick, this, &TOstrelin::Clear_buttonClick);

    PopupMenu_list = new QMenu(this);
    PopupMenu_list->setObjectName(QStringLiteral("PopupMenu_list"));
    Preview1 = PopupMenu_list->addAction(QStringLiteral(" Preview"), this, &TOstrelin::Preview1Click);
    N1 = PopupMenu_list->addSeparator();
    Remove1 = PopupMenu_list->addAction(QStringLiteral(" Remove"), this, &TOstrelin::RemoveCurrentTask);
    // The button's enabled state is checked again here, so the menu command cannot clear the list
    // while the button itself is disabled.
    Clear1 = PopupMenu_list->addAction(QStringLiteral(" Clear"), this, [this] {
        if (Clear_button->isEnabled())
            Clear_buttonClick();
    });
    Clear1->setEnabled(false);
    N2 = PopupMenu_list->addSeparator();
    Edit2 = PopupMenu_list->addAction(QStringLiteral(" Edit"), this, &TOstrelin::Edit2Click);
    N3 = PopupMenu_list->addSeparator();
    OpenFildLocation1 = PopupMenu_list->addAction(QStringLiteral(" Open File Location"), this,
                                                  &TOstrelin::OpenFildLocation1Click);
    SourceFileInformation1 = PopupMenu_list->addAction(QStringLiteral(" Source File Information"), this,
                                                       &TOstrelin::SourceFileInformation1Click);
    N4 = PopupMenu_list->addSeparator();
    CopyURL1 = PopupMenu_list->addAction(QStringLiteral(" Copy URL"), this, &TOstrelin::CopyURL1Click);
    GotoSourcePage1 = PopupMenu_list->addAction(QStringLiteral(" Go to Source Page"), this,
                                                &TOstrelin::GotoSourcePage1Click);
    // The order must follow the cases in MenuIcon, since the array index is what selects the
    // drawing. Separators are left out because they carry no icon.
    QAction* const items[8] = {Preview1, Remove1,           Clear1,
                               Edit2,    OpenFildLocation1, SourceFileInformation1,
                               CopyURL1, GotoSourcePage1};
    for (int i = 0; i < 8; ++i)
        items[i]->setIcon(MenuIcon(i));

    // The file dialogs are held in replaceable callables, so other code can supply the file names
    // without a dialog being opened. A cancelled subtitle dialog gives an empty string, which
    // ListBox_itemClick handles.
    OpenFilesDialog = [this] { return RunOpenDialog(); };
    OpenSubtitleDialog = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Add subtitle"), QString(),
            QStringLiteral("All subtitle file. (*.ass *.srt);;Ass subtitle file. "
                           "(*.ass);;Srt subtitle file. (*.srt)"));
    };
}

void TOstrelin::RepaintList() {
    PaintBox1->update();
}

// Derives the logo and the enabled commands from whether TaskList is empty, so call it after the
// list has changed, not before.
void TOstrelin::ShowListState() {
    const bool any = !TaskList.empty();
    LOGO_IMAGE->setVisible(!any);
    SetTasksEnabled(any);
}

void TOstrelin::SetTasksEnabled(bool on) {
    Clear_button->setEnabled(on);
    Clear1->setEnabled(on);
    run_button->setEnabled(on);
}

// Composes the visible rows in an off-screen buffer and draws the result in one step. The buffer
// is also needed because BlendOverlay works on image pixels and not through a painter.
void TOstrelin::PaintBox1Paint(QPainter& canvas) {
    const int n = int(TaskList.size());
    // Four rows take 416 pixels and fit; the fifth brings the total to 520 and turns scrolling on.
    // The extra ten in the range is the margin above the first row.
    if (n * kRowHeight > 464)
        GlimScrollBar1->setRange(kListHeight, n * kRowHeight + 10);
    else
        GlimScrollBar1->setRange(kListHeight, kListHeight);
    if (n == 0) {
        canvas.drawImage(0, 0, FListBack);
        return;
    }
    QImage buffer = FListBack.copy();
    const TListPictures& pics = Pictures();
    const int pos = GlimScrollBar1->Position();
    // Starts at the first row reached by the scroll position. With pos 250 that is row 2, painted
    // at 10 + 208 - 250 = -32. Seven rows are more than enough to fill 470 pixels, so a long list
    // costs no more to paint than a short one.
    for (int i = pos / kRowHeight, drawn = 0; i < n && drawn < 7; ++i, ++drawn) {
        const TDVDItem& task = *TaskList[i];
        const int y = 10 + kRowHeight * i - pos;
        // A deep copy, because the row's text and progress are painted onto it and the shared
        // picture must stay blank for other rows.
        QImage row = pics.rows[(i == CurrentIndex ? 1 : 0) + (task.Downloading ? 2 : 0)].copy();
        {
            QPainter rp(&row);
            PaintRow(rp, task, i);
            // The strip grows over the row's middle from x = 144: at 50 percent it is 281 of 563
            // pixels wide. It is drawn after PaintRow, partly transparent, so the text below stays
            // readable.
            if (task.Progress > 0 && task.Progress <= 100) {
                rp.setOpacity(185.0 / 255.0);
                rp.drawImage(QRect(144, 24, int(task.Progress / 100.0 * 563), 52), pics.taskProgress);
            }
        }
        QPainter p(&buffer);
        p.drawImage(10, y, row);
        const bool hovered = i == HoverRow;
        // The one fade level goes to either the play overlay or the close button of the hovered
        // row, chosen by HoverClose. The other part stays at the resting level.
        const int overlayLevel = hovered && !HoverClose ? HoverLevel : kRestLevel;
        const int closeLevel = hovered && HoverClose ? HoverLevel : kRestLevel;
        p.setOpacity(closeLevel / 255.0);
        p.drawImage(706, y + 3, pics.close);
        // The painter is closed before BlendOverlay writes to the same image through raw scan
        // lines.
        p.end();
        if (!task.Downloading && !task.Merged && !task.Done && (!DvdMode || task.DvdInfoOk))
            BlendOverlay(buffer, 14, y + 2, pics.play, pics.playMask, overlayLevel);
    }
    canvas.drawImage(0, 0, buffer);
}

// Paints one row in the row's own coordinates, without its margins; the caller places the finished
// image. The close button and play overlay are left to the caller because they depend on the hover
// level.
void TOstrelin::PaintRow(QPainter& p, const TDVDItem& task, int index) {
    const TListPictures& pics = Pictures();
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = ListFont();
    p.setFont(font);
    p.setPen(kInk);
    if (!task.Downloading)
        p.drawImage(145, 4, task.Checked ? pics.checkOn : pics.checkOff);
    // A downloading row has its own layout and ends here, so the code below can take it that the
    // task is not downloading.
    if (task.Downloading) {
        ElidedText(p, QRect(151, 10, 449, 15), "Download Filename:" + task.OutputName + "." + task.SrcExt);
        Text(p, 151, 38, "Format : " + task.SrcExt.toUpper());
        p.drawText(QRect(151, 38, 449, 22), Qt::AlignHCenter | Qt::AlignTop, task.DownloadStatus);
        p.drawText(QRect(151, 38, 449, 22), Qt::AlignRight | Qt::AlignTop, task.ProgressText);
        p.drawImage(4, 1, task.Thumbnail);
        // DownloadPercent runs to 100 and the bar to 449 pixels, hence the factor 4.49; 50 percent
        // gives 224 pixels.
        p.drawImage(QRect(152, 60, int(task.DownloadPercent * 4.49), 8), pics.progress);
        Text(p, 151, 78,
             QStringLiteral(
                 "When the downloading is complete, it will be added to the list task automatically."));
        return;
    }
    // Bold is set before the title is measured and drawn, then removed again so that the rest of
    // the row uses the regular face.
    font.setBold(task.MainTitle);
    p.setFont(font);
    ElidedText(p, QRect(170, 6, 510, 19), task.OutputName + task.OutExt);
    font.setBold(false);
    p.setFont(font);

    Text(p, 155, 28, QStringLiteral("Source File:"));
    Text(p, 155, 42, "Format: " + task.SrcExt);
    Text(p, 250, 42, "Duration: " + task.DurationText);
    Text(p, 155, 57, "Size: " + task.SizeText);
    QString size = QStringLiteral("%1x%2").arg(task.SrcWidth).arg(task.SrcHeight);
    Text(p, 250, 57, "Resolution: " + (size == QLatin1String("-1x-1") ? QStringLiteral("Various") : size));

    Text(p, 470, 28, QStringLiteral("Output File:"));
    // Takes the extension without its first character, so ".mp4" shows as "MP4". Text with no dot
    // in it counts as an unknown format.
    Text(p, 470, 42,
         "Format: " + (task.OutExt.contains('.') ? task.OutExt.mid(1).toUpper() : QStringLiteral("Unknow")));
    if (DvdMode)
        Text(p, 570, 42, "Duration:" + task.DurationText);
    else
        Text(p, 570, 42, "Duration: " + FormatHms(task.TrimEndUs - task.TrimStartUs));
    Text(p, 470, 57, "Size: " + task.OutSizeText);
    // An output width of -1 means no size is set on the task, so SrcWidth2 and SrcHeight2 are
    // shown; if those are -1 as well, the size is reported as unknown.
    if (task.OutWidth == -1) {
        size = QStringLiteral("%1x%2").arg(task.SrcWidth2).arg(task.SrcHeight2);
        Text(p, 570, 57, "Resolution: " + (size == QLatin1String("-1x-1") ? QStringLiteral("Unknow") : size));
    } else {
        Text(p, 570, 57, QStringLiteral("Resolution:%1x%2").arg(task.OutWidth).arg(task.OutHeight));
    }

    // These states rule out editing, so one picture replaces all three icons.
    if (task.Merged || task.Done || ConversionRunning()) {
        p.drawImage(616, 84, pics.editNo);
    } else {
        const bool set[3] = {task.TrimOn, task.FlipA || task.FlipB || task.CropOn || task.Rotation != 0,
                             AnyEffect(task)};
        const int xs[3] = {611, 644, 678};
        // IconRow is the row whose icons are under the pointer; PaintBox1MouseMove resets it to -1
        // on each move.
        const bool iconRow = index == IconRow;
        for (int k = 0; k < 3; ++k) {
            // A state of -1 draws nothing, so other rows show only the icons whose setting is in
            // use, as frame 3. In the icon row idle icons appear too, and a hovered or pressed
            // frame (1 or 2) takes precedence over the set frame.
            int state = iconRow ? IconState[k] : -1;
            if (set[k] && (!iconRow || state == 0))
                state = 3;
            if (state >= 0)
                p.drawImage(QRect(xs[k], 79, 26, 21), pics.icons[k], QRect(state * 26, 0, 26, 21));
        }
    }
    p.drawImage(3, 2, task.Done ? pics.done : task.Thumbnail);
    p.drawImage(143, 80, pics.audio);
    p.drawImage(286, 80, pics.sub);
    if (task.Progress > 0)
        Text(p, 410, 43, QString::number(task.Progress) + "%");
    ElidedText(p, QRect(470, 83, 140, 17), task.ProgressText); // stops short of the edit icons
    // An empty list means the tracks are not known yet. An index outside a filled list gives blank
    // text instead of reading past its end.
    auto choice = [](const QStringList& list, int index) {
        if (list.isEmpty())
            return QStringLiteral("Waiting");
        return index >= 0 && index < list.size() ? list[index] : QString();
    };
    ElidedText(p, QRect(162, 83, 96, 17), choice(task.AudioTracks, task.AudioIndex));
    ElidedText(p, QRect(303, 83, 85, 17), choice(task.SubtitleTracks, task.SubtitleIndex));
}

// Recomputes cursor, tooltip, icon states and hover target from the pointer position alone. It
// clears the old cursor and tooltip first, so an early return for a blocked part leaves a plain
// pointer.
void TOstrelin::PaintBox1MouseMove(QMouseEvent* event) {
    QToolTip::hideText();
    PaintBox1->unsetCursor();
    IconRow = -1;
    const int n = int(TaskList.size());
    if (n == 0)
        return;
    const int pos = GlimScrollBar1->Position();
    const QPoint at = event->position().toPoint();
    // Undoes the painting formula: y = 250 with pos 30 gives 270 / 104 = row 2. The clamp gives a
    // pointer below the last row that last row, and the hit tests then fail because y lies beyond
    // its parts.
    const int row = std::clamp((at.y() + pos - 10) / kRowHeight, 0, n - 1);
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    const TDVDItem& task = *TaskList[row];
    const bool running = ConversionRunning();
    const bool noDvdInfo = DvdMode && !task.DvdInfoOk;
    bool closePart = false;

    // Falls through on purpose: the areas below do not overlap the check box, so the final branch
    // handles the repaint and the fade-out.
    if (hit.Check()) {
        if (running || noDvdInfo)
            return;
        if (!task.Downloading)
            PaintBox1->setCursor(Qt::PointingHandCursor);
    }
    if (hit.Thumb()) {
        if (running || task.Downloading || task.Merged || task.Done || noDvdInfo)
            return;
        PaintBox1->setCursor(Qt::PointingHandCursor);
    } else if (hit.Close()) {
        if (running)
            return;
        PaintBox1->setCursor(Qt::PointingHandCursor);
        closePart = true;
    } else {
        static const char* hints[3] = {"Clip", "Crop", "Effect"};
        for (int k = 0; k < 3; ++k) {
            if (!hit.Icon(k)) {
                IconState[k] = 0;
                continue;
            }
            if (noDvdInfo || task.Downloading || task.Merged || task.Done || running)
                return;
            IconState[k] = 1;
            IconRow = row;
            QToolTip::showText(event->globalPosition().toPoint(), QString::fromLatin1(hints[k]), PaintBox1);
            if (!task.Done)
                PaintBox1->setCursor(Qt::PointingHandCursor);
        }
        if ((hit.Audio() || hit.Subtitle()) && !running && !task.Downloading)
            PaintBox1->setCursor(Qt::PointingHandCursor);
        RepaintList();
        // The pointer is on neither the thumbnail nor the close button. HoverRow and HoverClose
        // keep their values so that the fade-out still plays on the part just left.
        Hovering = false;
        if (HoverLevel > kRestLevel)
            ANi_Timer.start();
        return;
    }
    // During a fade the timer's ticks do the repainting. At full level the timer is stopped, so a
    // move to another row or part needs a repaint of its own.
    const bool changed = !Hovering || HoverRow != row || HoverClose != closePart;
    HoverClose = closePart;
    HoverRow = row;
    Hovering = true;
    if (HoverLevel < 255)
        ANi_Timer.start();
    else if (changed)
        RepaintList();
}

// One step of the fade, every 50 ms. From 80 to 255 takes nine ticks, the last one cut back from
// 260; the way down also takes nine, with 75 raised to 80. The timer stops itself at both ends,
// and PaintBox1MouseMove starts it again.
void TOstrelin::ANi_TimerTimer() {
    if (Hovering) {
        HoverLevel += 20;
        if (HoverLevel >= 256) {
            HoverLevel = 255;
            ANi_Timer.stop();
        }
    } else {
        HoverLevel -= 20;
        if (HoverLevel < kRestLevel) {
            HoverLevel = kRestLevel;
            ANi_Timer.stop();
        }
    }
    RepaintList();
}

// Selects the row before testing its parts, for any mouse button, so that RemoveCurrentTask,
// OpenPreview and the context menu find their task through CurrentIndex.
void TOstrelin::PaintBox1MouseDown(QMouseEvent* event) {
    ButtonDown = true;
    ListBox_item->hide();
    const int n = int(TaskList.size());
    const int pos = GlimScrollBar1->Position();
    const QPoint at = event->position().toPoint();
    // Not clamped as in the move handler, so a press below the last row selects nothing. With two
    // rows and pos 0, y = 300 gives row 2, which is out of range. In the top margin the negative
    // quotient truncates to 0 and counts as the first row.
    const int row = (at.y() + pos - 10) / kRowHeight;
    if (row < 0 || row >= n) {
        RepaintList();
        return;
    }
    CurrentIndex = row;
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    TDVDItem& task = *TaskList[row];
    const bool left = event->button() == Qt::LeftButton;
    const bool running = ConversionRunning();
    const bool noDvdInfo = DvdMode && !task.DvdInfoOk;

    if (left && hit.Close() && !running) {
        PaintBox1->setCursor(Qt::PointingHandCursor);
        RemoveCurrentTask();
        // Leaves at once, since the task referred to above has been taken out of the list and the
        // row index may now name its successor.
        return;
    }
    if (left && hit.Check()) {
        if (running || task.Downloading || noDvdInfo)
            return;
        task.Checked = !task.Checked;
    }
    for (int k = 0; k < 3; ++k) {
        if (!left || !hit.Icon(k))
            continue;
        if (task.Downloading || task.Done || task.Merged || noDvdInfo)
            return;
        // The press only shows the pressed frame and stores the length for the dialog; the dialog
        // itself opens on release in PaintBox1MouseUp.
        IconState[k] = 2;
        PreviewLength = task.DurationUs;
        IconRow = row;
        PaintBox1->setCursor(Qt::PointingHandCursor);
    }
    RepaintList();
    if (left && hit.Thumb() && !(running || task.Downloading || task.Done || noDvdInfo || task.Merged)) {
        // An MKV's own subtitle is extracted before the preview once the encoder can do it.
        OpenPreview();
        return;
    }
    if ((hit.Audio() || hit.Subtitle()) && !running && !task.Downloading) {
        const bool audio = hit.Audio();
        // Remembers which list is open, 0 for audio and 1 for subtitles, because ListBox_itemClick
        // receives nothing but an index.
        ChoiceMode = audio ? 0 : 1;
        const QStringList& entries = audio ? task.AudioTracks : task.SubtitleTracks;
        ListBox_item->clear();
        ListBox_item->addItems(entries);
        // sizeHintForRow returns -1 when there is no first row, so the minimum of 18 also covers
        // an empty list. Three entries at 18 pixels make a list 58 high, including 4 for the
        // frame.
        const int rowHeight = std::max(18, ListBox_item->sizeHintForRow(0));
        // The offset of 110 from the row top puts the list directly under the 20-pixel field
        // painted at t + 90.
        ListBox_item->setGeometry(PaintBox1->x() + (audio ? 153 : 296), PaintBox1->y() + hit.t + 110,
                                  audio ? 138 : 128, rowHeight * int(entries.size()) + 4);
        ListBox_item->show();
        ListBox_item->raise();
    }
}

void TOstrelin::PaintBox1MouseUp(QMouseEvent* event) {
    ButtonDown = false;
    const int n = int(TaskList.size());
    const int pos = GlimScrollBar1->Position();
    const QPoint at = event->position().toPoint();
    const int row = (at.y() + pos - 10) / kRowHeight;
    if (row < 0 || row >= n)
        return;
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    const TDVDItem& task = *TaskList[row];
    // The release may land on another row than the press. The dialog works on the pressed row's
    // task, so both that task and the one under the pointer are checked below.
    const TDVDItem* current = CurrentTask();
    if (event->button() == Qt::LeftButton) {
        for (int k = 0; k < 3; ++k) {
            if (!hit.Icon(k, true))
                continue;
            if ((current && ((DvdMode && !current->DvdInfoOk) || current->Done || current->Downloading)) ||
                task.Merged || task.Done)
                return;
            IconState[k] = 1;
            IconRow = row;
            PaintBox1->setCursor(Qt::PointingHandCursor);
            if (!ConversionRunning() && current && !current->Done) {
                // OpenEditDialog blocks until the dialog is closed. The repaint asked for here
                // shows the hovered icon behind it, and the lines after the call put the icon back
                // to idle.
                RepaintList();
                OpenEditDialog(k);
                IconRow = -1;
                IconState[k] = 0;
                RepaintList();
            }
            return;
        }
        return;
    }
    if (event->button() != Qt::RightButton)
        return;
    const bool running = ConversionRunning();
    const bool downloading = current && current->Downloading;
    // The actions are shared by all rows, so everything is hidden first and then the set that fits
    // this task is shown. While a conversion runs, none is made visible again.
    for (QAction* a : PopupMenu_list->actions())
        a->setVisible(false);
    if (!running) {
        const QList<QAction*> shown =
            downloading ? QList<QAction*>{Remove1, N3, OpenFildLocation1, N4, CopyURL1, GotoSourcePage1}
                        : QList<QAction*>{Preview1,
                                          N1,
                                          Remove1,
                                          Clear1,
                                          N2,
                                          Edit2,
                                          N3,
                                          OpenFildLocation1,
                                          SourceFileInformation1};
        for (QAction* a : shown)
            a->setVisible(true);
    }
    PopupMenu_list->popup(event->globalPosition().toPoint());
}

// Stores the chosen track on the current task. Both branches compare the index with the list's
// size, so a track list that has become shorter since the popup opened cannot leave an index past
// its end.
void TOstrelin::ListBox_itemClick(int index) {
    TDVDItem* task = CurrentTask();
    if (task && index >= 0) {
        if (ChoiceMode == 0 && index < task->AudioTracks.size()) {
            task->AudioIndex = index;
        } else if (ChoiceMode == 1 && index < task->SubtitleTracks.size()) {
            task->SubtitleIndex = index;
            // This entry is a command and not a track. If the dialog is cancelled, or the file
            // cannot be loaded, the choice goes back to entry 0 so that the task does not point at
            // a subtitle it lacks.
            if (task->SubtitleTracks[index] == QLatin1String("Add subtitle")) {
                const QString file = OpenSubtitleDialog ? OpenSubtitleDialog() : QString();
                if (file.isEmpty()) {
                    task->SubtitleIndex = 0;
                } else if (!LoadSubtitleCues || !LoadSubtitleCues(*task, file)) {
                    task->SubtitleIndex = 0;
                    ShowTips(QStringLiteral("Subtitle is load failed."), 0);
                }
                // The cursor into the cues is reset whatever the outcome, since a position in the
                // previous cues means nothing for a new set.
                task->CueCursor = 0;
            }
        }
    }
    RepaintList();
    ListBox_item->hide();
}

void TOstrelin::OpenPreview() {
    const TDVDItem* task = CurrentTask();
    if (!task)
        return;
    // The preview reads its file and length from these fields, so they are filled before the modal
    // exec, which returns when the window is closed.
    PreviewFile = task->SourcePath;
    PreviewLength = task->DurationUs;
    // The player and the preview window's own controls come with the preview window.
    CentreOver(&Form_play(), this);
    Form_play().exec();
}

void TOstrelin::OpenEditDialog(int icon) {
    // In the order of the icons in IconState: 0 clip, 1 crop, 2 effect. The caller must pass an
    // index from 0 to 2, as it is not checked here.
    QDialog* dialogs[3] = {&Form_clip(), &Form_crop(), &Form_edit()};
    CentreOver(dialogs[icon], this);
    dialogs[icon]->exec();
}

void TOstrelin::Preview1Click() {
    const TDVDItem* task = CurrentTask();
    if (!task || task->Downloading || ConversionRunning() || (DvdMode && !task->DvdInfoOk))
        return;
    OpenPreview();
}

void TOstrelin::Edit2Click() {
    const TDVDItem* task = CurrentTask();
    if (!task || (DvdMode && !task->DvdInfoOk))
        return;
    // The menu route skips the icon press in PaintBox1MouseDown, which otherwise stores this
    // length, so it is set here before the dialog opens.
    PreviewLength = task->DurationUs;
    OpenEditDialog(IconEffect);
    RepaintList();
}

// Empties a task's contents but does not remove it from TaskList; the callers erase the entry
// afterwards. The thread pointer is only dropped, not deleted.
void TOstrelin::FreeTask(TDVDItem& task) {
    // A running download worker is told to stop by the download work, which owns it.
    task.DownloadThread = nullptr;
    task.SubtitleCues.reset();
    task.Parts.clear();
    task.Thumbnail = QImage();
    task.AudioTracks.clear();
    task.SubtitleTracks.clear();
}

void TOstrelin::RemoveCurrentTask() {
    if (CurrentIndex < 0 || CurrentIndex >= int(TaskList.size()))
        return;
    FreeTask(*TaskList[CurrentIndex]);
    TaskList.erase(TaskList.begin() + CurrentIndex);
    // After an erase the next task moves into the same index and becomes current. Only removing
    // the last row needs a step back: with three rows and index 2, the size becomes 2 and the
    // index 1. Removing a sole task gives -1, which is how the empty list is recognised below.
    if (CurrentIndex >= int(TaskList.size()))
        --CurrentIndex;
    if (CurrentIndex < 0)
        ShowListState();
    RepaintList();
}

void TOstrelin::RemoveBySourcePath(const QString& path) {
    if (ConversionRunning())
        return;
    // Removes every task with this source path, not just the first. The iterator is taken from
    // erase, because the old one is invalid after it, and advanced only when nothing was removed.
    for (auto it = TaskList.begin(); it != TaskList.end();) {
        if ((*it)->SourcePath == path) {
            FreeTask(**it);
            it = TaskList.erase(it);
        } else {
            ++it;
        }
    }
    // An index past the end moves to the last row; for an empty list this gives -1, the value for
    // no selection.
    if (CurrentIndex >= int(TaskList.size()))
        CurrentIndex = int(TaskList.size()) - 1;
    if (TaskList.empty())
        ShowListState();
    RepaintList();
}

// The tasks are emptied while they are still in the list, and ShowListState comes after the clear
// because it tests for an empty list.
void TOstrelin::Clear_buttonClick() {
    for (auto& task : TaskList)
        FreeTask(*task);
    TaskList.clear();
    CurrentIndex = -1;
    ShowListState();
    ListBox_item->hide();
    RepaintList();
    // RepaintList only schedules a paint, so the new mode is already in force when the empty list
    // is drawn.
    DvdMode = false;
}

void TOstrelin::OpenFildLocation1Click() {
    const TDVDItem* task = CurrentTask();
    if (!task)
        return;
    // A source that is not an existing file, such as an unfinished download or a web address,
    // leads to the download folder instead.
    if (QFileInfo(task->SourcePath).isFile())
        platform::ShowInFileManager(task->SourcePath);
    else
        platform::ShellOpen(DataFolder() + QStringLiteral("Download_Video/"));
}

void TOstrelin::SourceFileInformation1Click() {
    CentreOver(&Form_INFO(), this);
    Form_INFO().exec();
}

void TOstrelin::CopyURL1Click() {
    if (const TDVDItem* task = CurrentTask())
        QGuiApplication::clipboard()->setText(task->PageUrl);
}

void TOstrelin::GotoSourcePage1Click() {
    if (const TDVDItem* task = CurrentTask())
        platform::ShellOpen(task->PageUrl);
}

// Moves the list by delta pixels, negative towards the top. The choice list is hidden first
// because it stays at a fixed place in the window and would no longer line up with its row.
void TOstrelin::ScrollList(int delta) {
    ListBox_item->hide();
    if (GlimScrollBar1->ShowHeight() < GlimScrollBar1->MaxHeight())
        GlimScrollBar1->setPosition(GlimScrollBar1->Position() + delta);
    RepaintList();
}

// Takes effect once this object is installed as event filter on the window's QWindow. Until that
// native window exists windowHandle() is null and the comparison fails.
bool TOstrelin::eventFilter(QObject* watched, QEvent* event) {
    // The wheel anywhere over the window scrolls the list, before the control under it sees it.
    if (watched == windowHandle() && event->type() == QEvent::Wheel) {
        // Qt reports 120 units per wheel notch, so 240 gives two steps of 30 pixels towards the
        // top. The division truncates, so a smaller movement in one event scrolls nothing.
        const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        for (int i = 0; i < std::abs(notches); ++i)
            ScrollList(notches > 0 ? -30 : 30);
    }
    // The base filter returns false, so the wheel event is not consumed and still reaches the
    // control under the pointer.
    return QWidget::eventFilter(watched, event);
}
