/*
 * Paints the tasks as rows 104 units high in one paint box and turns mouse positions on it back
 * into rows and buttons, with no widget for a single row. Model changes, scrolling and hovering
 * all lead to Repaint, after which PaintList builds the visible rows in an off-screen image. A
 * mouse press makes the row under it the current task, and the release, the menu and the track
 * choice then work on that current task. Preview and editing are handed on, and removals
 * announced, through signals. The painted positions and the hit areas are separate numbers and
 * have to be changed together.
 */
#include "tasklist/TaskListView.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "controls/GlimImage.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ProbeText.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "platform/ShellOpen.h"
#include "tasklist/SourceInfoDialog.h"
#include "tasklist/TaskListPictures.h"

namespace {

const QRect kViewRect(1, 113, 753, 473); // on the main window
constexpr int kRowHeight = 104;
constexpr int kListWidth = 728;
constexpr int kListHeight = 470;
constexpr int kRestLevel = 80;
const QColor kInk(50, 50, 50);

void Text(QPainter& p, int x, int y, const QString& s) {
    p.drawText(QRect(x, y, 1000, 18), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
}

void ElidedText(QPainter& p, const QRect& r, const QString& s, Qt::Alignment align = Qt::AlignLeft) {
    const QString shown = p.fontMetrics().elidedText(s, Qt::ElideRight, r.width());
    p.drawText(r, align | Qt::AlignTop | Qt::TextSingleLine, shown);
}

bool AnyEffect(const TTask& t) {
    return t.FxLight || t.FxMosaic || t.FxContrast || t.FxGray || t.FxBlur || t.FxSharpen || t.FxEmboss ||
           t.FxNoise || t.FxOldFilm || t.FxRed || t.FxGreen || t.FxBlue || t.FxPencil;
}

// Paint-box hit areas relative to the row top T; bounds exclusive unless told.
bool In(int v, int lo, int hi) {
    return v > lo && v < hi;
}
// t is 104 * row - scroll position, without the list's 10-unit margin, so the numbers here are
// about 10 more than those in PaintRow: the first edit icon is painted at x 611 in the row
// picture, lands at 621 in the list, and is hit from 622 to 646.
struct THit {
    int x, t, y; // pointer and row top
    bool Close() const { return x >= 707 && x <= 722 && In(y, t + 14, t + 31); }
    bool Check() const { return In(x, 155, 173) && In(y, t + 12, t + 30); }
    bool Thumb() const { return In(x, 13, 143) && In(y, t + 5, t + 105); }
    bool IconBand() const { return In(y, t + 90, t + 111); }
    bool Icon(int icon, bool mouseUp = false) const {
        const int lo[3] = {621, 654, 688}, hi[3] = {647, 680, 714};
        if (!IconBand())
            return false;
        if (icon == 2 && mouseUp)
            return x > 688 && x <= 713;
        return In(x, lo[icon], hi[icon]);
    }
    bool Audio() const { return x > 153 && x <= 290 && In(y, t + 90, t + 109); }
    bool Subtitle() const { return In(x, 296, 424) && In(y, t + 90, t + 109); }
};

} // namespace

TTaskListView::TTaskListView(TAppHost& host, QWidget* window, const QPixmap& windowBackground)
    : QWidget(window), host_(host) {
    setObjectName(QStringLiteral("taskListView"));
    setGeometry(kViewRect);
    listBack_ = ScaledBuffer(kListWidth, kListHeight);
    listBack_.fill(theme::Window);
    // Copies the part of the window background that lies under the rows, so the list looks
    // transparent: the view sits at (1, 113) and the paint box 2 lower, which gives (1, 115).
    if (!windowBackground.isNull()) {
        QPainter p(&listBack_);
        p.drawPixmap(QRect(0, 0, kListWidth, kListHeight), windowBackground,
                     DeviceRect(QRect(1, 115, kListWidth, kListHeight), windowBackground.devicePixelRatio()));
    }

    rows_ = new TMYPaintBox(this);
    rows_->setObjectName(QStringLiteral("taskRows"));
    rows_->setGeometry(0, 2, kListWidth, kListHeight);
    rows_->setMouseTracking(true);
    connect(rows_, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox*, QPainter& c) { PaintList(c); });
    connect(rows_, &TMYPaintBox::OnMouseDown, this, &TTaskListView::OnMouseDown);
    connect(rows_, &TMYPaintBox::OnMouseMove, this, &TTaskListView::OnMouseMove);
    connect(rows_, &TMYPaintBox::OnMouseUp, this, &TTaskListView::OnMouseUp);
    scrollBar_ = new TGlimScrollBar(this);
    scrollBar_->setObjectName(QStringLiteral("taskScrollBar"));
    scrollBar_->setPicture_Button1(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Button1")));
    scrollBar_->setPicture_Button2(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Button2")));
    scrollBar_->setPicture_Space(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Space")));
    scrollBar_->setPicture_Bar(SkinPicture(QStringLiteral("TForm1.GlimScrollBar1.Bar")));
    scrollBar_->setGeometry(733, 2, 17, kListHeight);
    scrollBar_->setMOVE(30);
    scrollBar_->setRange(kListHeight, kListHeight);
    connect(scrollBar_, &TGlimScrollBar::OnChanged, this, [this](TGlimScrollBar*, int&) { Repaint(); });

    // Created after the rows and the scroll bar and as large as the view, so it covers both until
    // ShowListState hides it.
    emptyLogo_ = new TGlimImage(this);
    emptyLogo_->setObjectName(QStringLiteral("emptyListLogo"));
    emptyLogo_->setPicture(SkinPicture(QStringLiteral("TForm1.LOGO_IMAGE")));
    emptyLogo_->setGeometry(0, 0, 753, 473);
    connect(emptyLogo_, &TGlimImage::OnMouseMove, this, [this](QMouseEvent*) { emptyLogo_->unsetCursor(); });

    // A floating list: it may reach past the list panel, so it lives on the window.
    choiceList_ = new QListWidget(window);
    choiceList_->setObjectName(QStringLiteral("trackChoice"));
    choiceList_->setFont(theme::UiFont(12));
    choiceList_->setCursor(Qt::PointingHandCursor);
    choiceList_->setStyleSheet(SkinStyleSheet());
    choiceList_->hide();
    connect(choiceList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnChoiceClicked(choiceList_->row(item)); });

    hoverTimer_.setInterval(50);
    connect(&hoverTimer_, &QTimer::timeout, this, &TTaskListView::OnHoverTick);
    connect(&host_.Tasks(), &TTaskListModel::Changed, this, &TTaskListView::Repaint);

    CreateMenu();
    // OnChoiceClicked reads an empty file name as a cancelled dialog and also copes with this
    // function being unset. ShowInFileManager and OpenWithDesktop are called without a test, so
    // they must not be left empty.
    OpenSubtitleDialog = [this] {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("Add subtitle"), QString(),
            QStringLiteral("All subtitle file. (*.ass *.srt);;Ass subtitle file. "
                           "(*.ass);;Srt subtitle file. (*.srt)"));
    };
    ShowInFileManager = [](const QString& file) { platform::ShowInFileManager(file); };
    OpenWithDesktop = [](const QString& target) { platform::ShellOpen(target); };
}

void TTaskListView::CreateMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("taskMenu"));
    auto item = [this](const char* name, const char* text, auto slot) {
        QAction* a = menu_->addAction(QLatin1String(text), this, slot);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    // OnMouseUp picks separators by number, so their order counts: 0 follows Preview, 1 Clear, 2
    // Edit and 3 Source File Information.
    auto separator = [this] { separators_.append(menu_->addSeparator()); };
    previewAction_ = item("previewAction", " Preview", [this] { PreviewFromMenu(); });
    separator();
    removeAction_ = item("removeAction", " Remove", [this] { RemoveCurrent(); });
    clearAction_ = item("clearAction", " Clear", [this] {
        if (clearAction_->isEnabled())
            Clear();
    });
    clearAction_->setEnabled(false);
    separator();
    editAction_ = item("editAction", " Edit", [this] { EditFromMenu(); });
    separator();
    openLocationAction_ = item("openLocationAction", " Open File Location", [this] { OpenFileLocation(); });
    sourceInfoAction_ = item("sourceInfoAction", " Source File Information", [this] { ShowSourceInfo(); });
    separator();
    copyAddressAction_ = item("copyAddressAction", " Copy URL", [this] { CopyPageAddress(); });
    sourcePageAction_ = item("sourcePageAction", " Go to Source Page", [this] { OpenSourcePage(); });
    // The position here is the number MenuIcon draws by; a new entry in the middle needs the later
    // icon cases moved as well.
    QAction* const items[8] = {previewAction_,      removeAction_,     clearAction_,       editAction_,
                               openLocationAction_, sourceInfoAction_, copyAddressAction_, sourcePageAction_};
    for (int i = 0; i < 8; ++i)
        items[i]->setIcon(MenuIcon(i));
}

// Only schedules painting; several calls in one event merge into a single PaintList run, which
// sees the state as it is by then.
void TTaskListView::Repaint() {
    rows_->update();
}

// The constructor ties the model's Changed signal to Repaint alone, so a caller that empties the
// list or adds its first task has to call this as well, or the logo and the Clear item keep their
// old state.
void TTaskListView::ShowListState() {
    const bool any = !host_.Tasks().Empty();
    emptyLogo_->setVisible(!any);
    SetTasksEnabled(any);
}

void TTaskListView::SetTasksEnabled(bool on) {
    clearAction_->setEnabled(on);
    emit HasTasksChanged(on);
}

void TTaskListView::PaintList(QPainter& canvas) {
    const TTaskListModel& tasks = host_.Tasks();
    const int n = tasks.Count();
    // Four rows need 416 and fit, so nothing scrolls; five need 520 and give a range of 530, the
    // extra 10 being the margin above the first row.
    if (n * kRowHeight > 464)
        scrollBar_->setRange(kListHeight, n * kRowHeight + 10);
    else
        scrollBar_->setRange(kListHeight, kListHeight);
    if (n == 0) {
        canvas.drawImage(0, 0, listBack_);
        return;
    }
    QImage buffer = listBack_.copy();
    const TListPictures& pics = Pictures();
    const int pos = scrollBar_->Position();
    // Row i stands at 10 + 104 * i - pos: at position 250 the loop starts at row 2 with y = -32.
    // Seven rows are more than enough to fill a height of 470.
    for (int i = pos / kRowHeight, drawn = 0; i < n && drawn < 7; ++i, ++drawn) {
        const TTask& task = tasks.At(i);
        const int y = 10 + kRowHeight * i - pos;
        // Adds 1 for the current row and 2 for a downloading one, so a current download uses
        // picture 3.
        QImage row = pics.rows[(i == tasks.CurrentIndex() ? 1 : 0) + (task.Downloading ? 2 : 0)].copy();
        {
            QPainter rp(&row);
            PaintRow(rp, task, i);
            // At 50 percent the bar is int(0.5 * 563) = 281 wide. A value of 0 or above 100 draws
            // none.
            if (task.Progress > 0 && task.Progress <= 100) {
                rp.setOpacity(185.0 / 255.0);
                rp.drawImage(QRect(144, 24, int(task.Progress / 100.0 * 563), 52), pics.taskProgress);
            }
        }
        QPainter p(&buffer);
        p.drawImage(10, y, row);
        const bool hovered = i == hoverRow_;
        const int overlayLevel = hovered && !hoverClose_ ? hoverLevel_ : kRestLevel;
        const int closeLevel = hovered && hoverClose_ ? hoverLevel_ : kRestLevel;
        p.setOpacity(closeLevel / 255.0);
        p.drawImage(706, y + 3, pics.close);
        // BlendOverlay writes into the buffer's memory directly, so the painter has to be finished
        // first.
        p.end();
        if (!task.Downloading && !task.Merged && !task.Done && (!tasks.DvdMode || task.DvdInfoOk))
            BlendOverlay(buffer, 14, y + 2, pics.play, pics.playMask, overlayLevel);
    }
    canvas.drawImage(0, 0, buffer);
}

// Positions are relative to the row picture, which PaintList then places 10 units in from the
// list's left edge. A downloading row is finished early and shows neither edit icons nor tracks.
void TTaskListView::PaintRow(QPainter& p, const TTask& task, int index) {
    const TListPictures& pics = Pictures();
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = ListFont();
    p.setFont(font);
    p.setPen(kInk);
    if (!task.Downloading)
        p.drawImage(145, 4, task.Checked ? pics.checkOn : pics.checkOff);
    if (task.Downloading) {
        ElidedText(p, QRect(151, 10, 449, 15), "Download Filename:" + task.OutputName + "." + task.SrcExt);
        Text(p, 151, 38, "Format : " + task.SrcExt.toUpper());
        p.drawText(QRect(151, 38, 449, 22), Qt::AlignHCenter | Qt::AlignTop, task.DownloadStatus);
        p.drawText(QRect(151, 38, 449, 22), Qt::AlignRight | Qt::AlignTop, task.ProgressText);
        p.drawImage(4, 1, task.Thumbnail);
        p.drawImage(QRect(152, 60, int(task.DownloadPercent * 4.49), 8), pics.progress);
        Text(p, 151, 78,
             QStringLiteral(
                 "When the downloading is complete, it will be added to the list task automatically."));
        return;
    }
    font.setBold(task.MainTitle);
    p.setFont(font);
    ElidedText(p, QRect(170, 6, 510, 19), task.OutputName + task.Out.Ext);
    font.setBold(false);
    p.setFont(font);

    Text(p, 155, 28, QStringLiteral("Source File:"));
    Text(p, 155, 42, "Format: " + task.SrcExt);
    Text(p, 250, 42, "Duration: " + task.DurationText);
    Text(p, 155, 57, "Size: " + task.SizeText);
    QString size = QStringLiteral("%1x%2").arg(task.SrcWidth).arg(task.SrcHeight);
    Text(p, 250, 57, "Resolution: " + (size == QLatin1String("-1x-1") ? QStringLiteral("Various") : size));

    Text(p, 470, 28, QStringLiteral("Output File:"));
    Text(p, 470, 42,
         "Format: " +
             (task.Out.Ext.contains('.') ? task.Out.Ext.mid(1).toUpper() : QStringLiteral("Unknow")));
    if (host_.Tasks().DvdMode)
        Text(p, 570, 42, "Duration:" + task.DurationText);
    else
        Text(p, 570, 42, "Duration: " + FormatHms(task.TrimEndUs - task.TrimStartUs));
    Text(p, 470, 57, "Size: " + task.OutSizeText);
    // A width of -1 makes the row show SrcWidth2 and SrcHeight2 instead; if both of those are -1
    // too, a word stands in for the size.
    if (task.Out.Width == -1) {
        size = QStringLiteral("%1x%2").arg(task.SrcWidth2).arg(task.SrcHeight2);
        Text(p, 570, 57, "Resolution: " + (size == QLatin1String("-1x-1") ? QStringLiteral("Unknow") : size));
    } else {
        Text(p, 570, 57, QStringLiteral("Resolution:%1x%2").arg(task.Out.Width).arg(task.Out.Height));
    }

    if (task.Merged || task.Done || Converting()) {
        p.drawImage(616, 84, pics.editNo);
    } else {
        const bool set[3] = {task.TrimOn, task.FlipA || task.FlipB || task.CropOn || task.Rotation != 0,
                             AnyEffect(task)};
        const int xs[3] = {611, 644, 678};
        const bool iconRow = index == iconRow_;
        for (int k = 0; k < 3; ++k) {
            // A state is a frame number, and -1 draws nothing. Icons are shown in the row whose
            // icon is under the pointer, and elsewhere only if their edit is set. With trimming on
            // and the pointer on the second icon, the states 0, 1, 0 become frames 3, 1, 0.
            int state = iconRow ? iconState_[k] : -1;
            if (set[k] && (!iconRow || state == 0))
                state = 3;
            if (state >= 0)
                p.drawImage(QRect(xs[k], 79, 26, 21), pics.icons[k],
                            DeviceRect(QRect(state * 26, 0, 26, 21), pics.icons[k].devicePixelRatio()));
        }
    }
    p.drawImage(3, 2, task.Done ? pics.done : task.Thumbnail);
    p.drawImage(143, 80, pics.audio);
    p.drawImage(286, 80, pics.sub);
    if (task.Progress > 0)
        Text(p, 410, 43, QString::number(task.Progress) + "%");
    ElidedText(p, QRect(470, 83, 140, 17), task.ProgressText); // stops short of the edit icons
    // An empty track list reads "Waiting"; an index outside a filled list gives a blank text
    // instead of an out-of-range access.
    auto choice = [](const QStringList& list, int index) {
        if (list.isEmpty())
            return QStringLiteral("Waiting");
        return index >= 0 && index < list.size() ? list[index] : QString();
    };
    ElidedText(p, QRect(162, 83, 96, 17), choice(task.AudioTracks, task.AudioIndex));
    ElidedText(p, QRect(303, 83, 85, 17), choice(task.SubtitleTracks, task.SubtitleIndex));
}

void TTaskListView::OnMouseMove(QMouseEvent* event) {
    QToolTip::hideText();
    rows_->unsetCursor();
    // Each move starts from no icon row and sets it again only when an icon is hit, so the icons
    // go at the next repaint once the pointer has left them.
    iconRow_ = -1;
    const TTaskListModel& tasks = host_.Tasks();
    const int n = tasks.Count();
    if (n == 0)
        return;
    const int pos = scrollBar_->Position();
    const QPoint at = event->position().toPoint();
    // With y 250 and position 100, 340 / 104 gives row 3, and its top is 312 - 100 = 212. Clamping
    // ties a pointer beyond the last row to that row, where no hit area can match.
    const int row = std::clamp((at.y() + pos - 10) / kRowHeight, 0, n - 1);
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    const TTask& task = tasks.At(row);
    const bool running = Converting();
    const bool noDvdInfo = tasks.DvdMode && !task.DvdInfoOk;
    bool closePart = false;

    if (hit.Check()) {
        if (running || noDvdInfo)
            return;
        if (!task.Downloading)
            rows_->setCursor(Qt::PointingHandCursor);
    }
    if (hit.Thumb()) {
        if (running || task.Downloading || task.Merged || task.Done || noDvdInfo)
            return;
        rows_->setCursor(Qt::PointingHandCursor);
    } else if (hit.Close()) {
        if (running)
            return;
        rows_->setCursor(Qt::PointingHandCursor);
        closePart = true;
    } else {
        static const char* hints[3] = {"Clip", "Crop", "Effect"};
        for (int k = 0; k < 3; ++k) {
            if (!hit.Icon(k)) {
                iconState_[k] = 0;
                continue;
            }
            if (noDvdInfo || task.Downloading || task.Merged || task.Done || running)
                return;
            iconState_[k] = 1;
            iconRow_ = row;
            QToolTip::showText(event->globalPosition().toPoint(), QString::fromLatin1(hints[k]), rows_);
            if (!task.Done)
                rows_->setCursor(Qt::PointingHandCursor);
        }
        if ((hit.Audio() || hit.Subtitle()) && !running && !task.Downloading)
            rows_->setCursor(Qt::PointingHandCursor);
        Repaint();
        // hoverRow_ and hoverClose_ are left as they are, so the highlight fades out on the row
        // where it last was.
        hovering_ = false;
        if (hoverLevel_ > kRestLevel)
            StartFade();
        return;
    }
    // Compared before the three fields are overwritten. At full strength a move to another row
    // needs no timer, only one repaint that shifts the highlight; below that the ticks do the
    // repainting.
    const bool changed = !hovering_ || hoverRow_ != row || hoverClose_ != closePart;
    hoverClose_ = closePart;
    hoverRow_ = row;
    hovering_ = true;
    if (hoverLevel_ < 255)
        StartFade();
    else if (changed)
        Repaint();
}

// The level is clamped at both ends: rising goes from 80 by 20 up to 240 and then to 255, and
// falling from 255 passes 95 and ends at 80. Either way takes nine ticks of 50 ms, about 450 ms.
void TTaskListView::OnHoverTick() {
    if (hovering_) {
        hoverLevel_ += 20;
        if (hoverLevel_ >= 256) {
            hoverLevel_ = 255;
            StopFade();
        }
    } else {
        hoverLevel_ -= 20;
        if (hoverLevel_ < kRestLevel) {
            hoverLevel_ = kRestLevel;
            StopFade();
        }
    }
    Repaint();
}

void TTaskListView::StartFade() {
    // Kept apart from the timer so that StepHoverFade knows a fade is due even when the timer is
    // not used.
    fading_ = true;
    if (!fadeByHand_)
        hoverTimer_.start();
}

void TTaskListView::StopFade() {
    fading_ = false;
    hoverTimer_.stop();
}

// From here on StartFade leaves the timer alone and StepHoverFade advances the fade one tick per
// call. A fade already under way keeps its level and goes on by hand.
void TTaskListView::DriveHoverFadeByHand() {
    fadeByHand_ = true;
    hoverTimer_.stop();
}

void TTaskListView::StepHoverFade() {
    if (fading_)
        OnHoverTick();
}

void TTaskListView::OnMouseDown(QMouseEvent* event) {
    choiceList_->hide();
    const TTaskListModel& tasks = host_.Tasks();
    const int n = tasks.Count();
    const int pos = scrollBar_->Position();
    const QPoint at = event->position().toPoint();
    // Division rounds toward zero, so at position 0 the 10-unit margin above the first row still
    // counts as row 0; a press below the last row selects nothing.
    const int row = (at.y() + pos - 10) / kRowHeight;
    if (row < 0 || row >= n) {
        Repaint();
        return;
    }
    // Done for any button, so that a right click also selects the row whose menu opens on release.
    host_.Tasks().SetCurrentIndex(row);
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    TTask& task = tasks.At(row);
    const bool left = event->button() == Qt::LeftButton;
    const bool running = Converting();
    const bool noDvdInfo = tasks.DvdMode && !task.DvdInfoOk;

    // RemoveCurrent destroys the task that the reference above refers to, so nothing may use it
    // afterwards; hence the return.
    if (left && hit.Close() && !running) {
        rows_->setCursor(Qt::PointingHandCursor);
        RemoveCurrent();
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
        iconState_[k] = 2;
        iconRow_ = row;
        rows_->setCursor(Qt::PointingHandCursor);
    }
    Repaint();
    if (left && hit.Thumb() && !(running || task.Downloading || task.Done || noDvdInfo || task.Merged)) {
        // The main window extracts an MKV's own subtitle before the preview opens.
        OpenPreview();
        return;
    }
    if ((hit.Audio() || hit.Subtitle()) && !running && !task.Downloading) {
        const bool audio = hit.Audio();
        choiceMode_ = audio ? 0 : 1;
        const QStringList& entries = audio ? task.AudioTracks : task.SubtitleTracks;
        choiceList_->clear();
        choiceList_->addItems(entries);
        // sizeHintForRow gives -1 for an empty list, so at least 18 is used. Three entries of 18
        // make the box 58 high.
        const int rowHeight = std::max(18, choiceList_->sizeHintForRow(0));
        choiceList_->setGeometry(rows_->x() + (audio ? 153 : 296), rows_->y() + hit.t + 110,
                                 audio ? 138 : 128, rowHeight * int(entries.size()) + 4);
        choiceList_->show();
        choiceList_->raise();
    }
}

void TTaskListView::OnMouseUp(QMouseEvent* event) {
    const TTaskListModel& tasks = host_.Tasks();
    const int n = tasks.Count();
    const int pos = scrollBar_->Position();
    const QPoint at = event->position().toPoint();
    const int row = (at.y() + pos - 10) / kRowHeight;
    if (row < 0 || row >= n)
        return;
    const THit hit{at.x(), kRowHeight * row - pos, at.y()};
    const TTask& task = tasks.At(row);
    const TTask* current = tasks.Current();
    if (event->button() == Qt::LeftButton) {
        for (int k = 0; k < 3; ++k) {
            if (!hit.Icon(k, true))
                continue;
            // The pointer may have moved to another row since the press, so both the current task
            // and the row under the release are checked; EditRequested carries only the icon, not
            // a row.
            if ((current &&
                 ((tasks.DvdMode && !current->DvdInfoOk) || current->Done || current->Downloading)) ||
                task.Merged || task.Done)
                return;
            iconState_[k] = 1;
            iconRow_ = row;
            rows_->setCursor(Qt::PointingHandCursor);
            if (!Converting() && current && !current->Done) {
                Repaint();
                OpenEditor(k);
                iconRow_ = -1;
                iconState_[k] = 0;
                Repaint();
            }
            return;
        }
        return;
    }
    if (event->button() != Qt::RightButton)
        return;
    const bool running = Converting();
    const bool downloading = current && current->Downloading;
    // Everything is hidden first and only the fitting entries are shown again. While converting,
    // none are.
    for (QAction* a : menu_->actions())
        a->setVisible(false);
    if (!running) {
        const QList<QAction*> shown =
            downloading ? QList<QAction*>{removeAction_,  separators_[2],     openLocationAction_,
                                          separators_[3], copyAddressAction_, sourcePageAction_}
                        : QList<QAction*>{previewAction_, separators_[0],      removeAction_,
                                          clearAction_,   separators_[1],      editAction_,
                                          separators_[2], openLocationAction_, sourceInfoAction_};
        for (QAction* a : shown)
            a->setVisible(true);
    }
    menu_->popup(event->globalPosition().toPoint());
}

// Works on the current task, which the press that opened the list has set. The index is checked
// against the list it is for, so a click that does not fit changes no track but still closes the
// list.
void TTaskListView::OnChoiceClicked(int index) {
    TTask* task = host_.Tasks().Current();
    if (task && index >= 0) {
        if (choiceMode_ == 0 && index < task->AudioTracks.size()) {
            task->AudioIndex = index;
        } else if (choiceMode_ == 1 && index < task->SubtitleTracks.size()) {
            task->SubtitleIndex = index;
            // This entry is told by its text and opens a file dialog. A cancelled dialog, an unset
            // LoadSubtitleCues or a failed load puts the choice back to entry 0, and only the last
            // two show a message.
            if (task->SubtitleTracks[index] == QLatin1String("Add subtitle")) {
                const QString file = OpenSubtitleDialog ? OpenSubtitleDialog() : QString();
                if (file.isEmpty()) {
                    task->SubtitleIndex = 0;
                } else if (!LoadSubtitleCues || !LoadSubtitleCues(*task, file)) {
                    task->SubtitleIndex = 0;
                    ShowMessageDialog(QStringLiteral("Subtitle is load failed."), 0);
                }
                task->CueCursor = 0;
            }
        }
    }
    Repaint();
    choiceList_->hide();
}

void TTaskListView::OpenPreview() {
    if (host_.Tasks().Current())
        emit PreviewRequested();
}

void TTaskListView::OpenEditor(int icon) {
    emit EditRequested(icon);
}

// The menu offers Preview without looking at the task's DVD information, so that is tested here.
void TTaskListView::PreviewFromMenu() {
    const TTaskListModel& tasks = host_.Tasks();
    const TTask* task = tasks.Current();
    if (!task || task->Downloading || Converting() || (tasks.DvdMode && !task->DvdInfoOk))
        return;
    OpenPreview();
}

void TTaskListView::EditFromMenu() {
    const TTaskListModel& tasks = host_.Tasks();
    const TTask* task = tasks.Current();
    if (!task || (tasks.DvdMode && !task->DvdInfoOk))
        return;
    OpenEditor(IconEffect);
    Repaint();
}

void TTaskListView::RemoveCurrent() {
    TTaskListModel& tasks = host_.Tasks();
    const int index = tasks.CurrentIndex();
    if (index < 0 || index >= tasks.Count())
        return;
    // A running download worker is told to stop by the download work, which owns it.
    emit TaskRemoving(tasks.At(index));
    // The signal comes before this because erasing destroys the task. The index then stays, which
    // selects the next task, unless the last was removed: of three tasks, removing number 2
    // selects 1, and removing the only one gives -1 and the empty view.
    tasks.Items().erase(tasks.Items().begin() + index);
    tasks.SetCurrentIndex(index >= tasks.Count() ? index - 1 : index);
    if (tasks.CurrentIndex() < 0)
        ShowListState();
    tasks.NotifyChanged();
}

void TTaskListView::RemoveBySourcePath(const QString& path) {
    if (Converting())
        return;
    TTaskListModel& tasks = host_.Tasks();
    TTaskList& items = tasks.Items();
    // Announces every match while all tasks still exist; only then are they erased in one pass. A
    // slot that changes the list during this loop would invalidate its iterators.
    for (const auto& t : items)
        if (t->SourcePath == path)
            emit TaskRemoving(*t);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const std::unique_ptr<TTask>& t) { return t->SourcePath == path; }),
                items.end());
    if (tasks.CurrentIndex() >= tasks.Count())
        tasks.SetCurrentIndex(tasks.Count() - 1);
    if (tasks.Empty())
        ShowListState();
    tasks.NotifyChanged();
}

// Emits Cleared once in place of one TaskRemoving per task. ShowListState asks whether the list is
// empty, so it has to come after the model is cleared; the final NotifyChanged brings the repaint.
void TTaskListView::Clear() {
    TTaskListModel& tasks = host_.Tasks();
    tasks.Clear();
    emit Cleared();
    ShowListState();
    choiceList_->hide();
    tasks.DvdMode = false;
    tasks.NotifyChanged();
}

void TTaskListView::OpenFileLocation() {
    const TTask* task = host_.Tasks().Current();
    if (!task)
        return;
    if (QFileInfo(task->SourcePath).isFile())
        ShowInFileManager(task->SourcePath);
    else
        OpenWithDesktop(DataFolder() + QStringLiteral("Download_Video/"));
}

void TTaskListView::ShowSourceInfo() {
    TSourceInfoDialog info(
        [this] {
            const TTask* task = host_.Tasks().Current();
            return task ? task->SourcePath : QString();
        },
        host_.Window());
    info.exec();
}

void TTaskListView::CopyPageAddress() {
    if (const TTask* task = host_.Tasks().Current())
        QGuiApplication::clipboard()->setText(task->PageUrl);
}

void TTaskListView::OpenSourcePage() {
    if (const TTask* task = host_.Tasks().Current())
        OpenWithDesktop(task->PageUrl);
}

// The choice list floats on the window and would not move along with the rows, so it is closed
// first. The position changes only when the rows are higher than the view.
void TTaskListView::ScrollBy(int delta) {
    choiceList_->hide();
    if (scrollBar_->ShowHeight() < scrollBar_->MaxHeight())
        scrollBar_->setPosition(scrollBar_->Position() + delta);
    Repaint();
}

bool TTaskListView::Converting() const {
    return host_.Converting();
}
