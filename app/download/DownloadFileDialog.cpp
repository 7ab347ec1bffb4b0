/*
 * Shows the videos of the download folder as a scrolling list of painted rows, from which the user
 * can preview, remove, locate or convert them. Showing the window queues Scan, which probes the
 * files new to the list and ends in EndScan; both work on entries_, the list that Paint draws.
 * Paint, RowAt and the hit zones share one row geometry and have to change together. Mouse and
 * menu actions work on selected_, and files are matched to tasks by their SourcePath text. While
 * scanning_ or adding_ is set, presses on the list do nothing.
 */
#include "download/DownloadFileDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ProbeText.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/WaitDialog.h"
#include "download/DownloadFolder.h"
#include "download/WebFetch.h"
#include "platform/ShellOpen.h"

namespace {

constexpr int kRowHeight = 85;
constexpr int kRowWidth = 648;
constexpr int kListWidth = 656;
constexpr int kListHeight = 474;
// The play mark's opacity out of 255 while the mouse is elsewhere; hovering over a thumbnail fades
// it from here to 255.
constexpr int kRestLevel = 80;
const QRect kListRect(20, 44, kListWidth, kListHeight); // on the window
const QColor kInk(50, 50, 50);
const QString kDeleteOne = QStringLiteral("Are you sure yout want to delete the item?");

// Hit zones of a row in list pixels, inclusive; t is the row's top (row x 85 - scroll).
struct TZone {
    // t leaves out the 5-pixel gap above the first row, so the y offsets include it. With the list
    // scrolled by 100, row 2 has t = 70 and its folder zone covers y 101 to 135. Paint puts that
    // row at y 75 and its icon 26 below, at 101 as well. Moving an icon in RowPicture means moving
    // its zone here by the same amount.
    int x, y, t;
    bool In(int x0, int x1, int y0, int y1) const { return x >= x0 && x <= x1 && y >= t + y0 && y <= t + y1; }
    bool Thumb() const { return In(8, 112, 6, 84); }
    bool Delete() const { return In(631, 646, 11, 26); }
    bool Folder() const { return In(574, 608, 31, 65); }
    bool Convert() const { return In(529, 563, 31, 65); }
    bool Icon() const { return Delete() || Folder() || Convert(); }
};

QFont RowFont() {
    return theme::UiFont(12);
}

// The row's icons, drawn where their zones are (row picture pixels: 5 left of the list's).
void DrawConvertIcon(QPainter& p, const QRect& r) {
    QPainterPath face;
    face.addRoundedRect(QRectF(r), 7, 7);
    p.fillPath(face, theme::Accent);
    QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = QRectF(r).center();
    p.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 7, c.y()));
    p.drawLine(QPointF(c.x() + 2, c.y() - 6), QPointF(c.x() + 8, c.y()));
    p.drawLine(QPointF(c.x() + 2, c.y() + 6), QPointF(c.x() + 8, c.y()));
}

void DrawFolderIcon(QPainter& p, const QRect& r) {
    QPainterPath face;
    face.addRoundedRect(QRectF(r), 7, 7);
    p.fillPath(face, theme::Subtle);
    QPainterPath folder;
    const QRectF f = QRectF(r).adjusted(7, 10, -7, -9);
    folder.moveTo(f.left(), f.top() + 3);
    folder.lineTo(f.left() + 7, f.top() + 3);
    folder.lineTo(f.left() + 9, f.top());
    folder.lineTo(f.right() - 2, f.top());
    folder.lineTo(f.right(), f.top() + 3);
    folder.lineTo(f.right(), f.bottom());
    folder.lineTo(f.left(), f.bottom());
    folder.closeSubpath();
    p.fillPath(folder, theme::TextDim);
}

void DrawDeleteIcon(QPainter& p, const QRect& r) {
    QPen pen(theme::Danger, 2.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(r.left() + 3, r.top() + 3), QPointF(r.right() - 2, r.bottom() - 2));
    p.drawLine(QPointF(r.right() - 2, r.top() + 3), QPointF(r.left() + 3, r.bottom() - 2));
}

// Gives the skin's picture when there is one, otherwise a painted 40 x 40 disc with a triangle.
// Paint centres it by its own size, so a skin picture may have other dimensions.
QImage PlayMark() {
    const QPixmap skin = SkinPicture(QStringLiteral("TForm1.play_image"));
    if (!skin.isNull())
        return skin.toImage();
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(QRectF(1, 1, 38, 38));
    QPainterPath play;
    play.moveTo(16, 11);
    play.lineTo(29, 20);
    play.lineTo(16, 29);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
    return img;
}

// Compares the paths as plain text, so two spellings of the same file count as different files.
bool Listed(const TTaskListModel& tasks, const QString& path) {
    return std::any_of(tasks.Items().begin(), tasks.Items().end(),
                       [&](const auto& t) { return t->SourcePath == path; });
}

} // namespace

TDownloadFileDialog::TDownloadFileDialog(TAppHost& host, const TDownloadServices& services, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_downloadfile"), 700, 560, 9, true), host_(host),
      services_(services) {
    setObjectName(QStringLiteral("downloadFileDialog"));
    setWindowTitle(QStringLiteral("Download File"));
    setDragBand(20);
    AddCloseButton(QStringLiteral("TForm_downloadfile.Close"), 670, 3);

    // The part of the window's background that lies under the list. Every paint starts from a copy
    // of it, so the rows seem to lie directly on the window. Without a background picture the
    // plain window colour remains.
    listBack_ = QImage(kListWidth, kListHeight, QImage::Format_ARGB32_Premultiplied);
    listBack_.fill(theme::Window);
    if (!Background().isNull()) {
        QPainter p(&listBack_);
        p.drawPixmap(QPoint(0, 0), Background(), kListRect);
    }
    play_ = PlayMark();

    rows_ = new TMYPaintBox(this);
    rows_->setObjectName(QStringLiteral("downloadRows"));
    rows_->setGeometry(kListRect);
    rows_->setMouseTracking(true);
    connect(rows_, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox*, QPainter& c) { Paint(c); });
    connect(rows_, &TMYPaintBox::OnMouseDown, this, &TDownloadFileDialog::OnMouseDown);
    connect(rows_, &TMYPaintBox::OnMouseMove, this, &TDownloadFileDialog::OnMouseMove);
    connect(rows_, &TMYPaintBox::OnMouseUp, this, &TDownloadFileDialog::OnMouseUp);
    connect(rows_, &TMYPaintBox::OnDblClick, this, &TDownloadFileDialog::OnDoubleClick);
    // Leaving the list gives no further move event, so the fade back starts here. If the mark is
    // already at rest, the first tick clamps it to 80 and stops the timer.
    connect(rows_, &TMYPaintBox::OnMouseLeave, this, [this] {
        hovering_ = false;
        fadeTimer_.start();
    });

    scrollBar_ = new TGlimScrollBar(this);
    scrollBar_->setObjectName(QStringLiteral("downloadScrollBar"));
    scrollBar_->setPicture_Button1(SkinPicture(QStringLiteral("ScrollBar.Button1")));
    scrollBar_->setPicture_Button2(SkinPicture(QStringLiteral("ScrollBar.Button2")));
    scrollBar_->setPicture_Space(SkinPicture(QStringLiteral("ScrollBar.Space")));
    scrollBar_->setPicture_Bar(SkinPicture(QStringLiteral("ScrollBar.Bar")));
    scrollBar_->setGeometry(678, kListRect.top(), 17, kListHeight);
    scrollBar_->setMOVE(30);
    // Equal heights mean that there is nothing to scroll; Paint sets the real range once there are
    // enough rows.
    scrollBar_->setRange(kListHeight, kListHeight);
    connect(scrollBar_, &TGlimScrollBar::OnChanged, this, [this](TGlimScrollBar*, int&) { rows_->update(); });

    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName(QStringLiteral("folderLabel"));
    folderLabel_->setGeometry(20, 528, 660, 20);
    folderLabel_->setFont(theme::UiFont(11));
    folderLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::TextDim.name()));
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setText(
        QFontMetrics(folderLabel_->font()).elidedText(DownloadFolder(), Qt::ElideMiddle, 660));
    folderLabel_->setToolTip(DownloadFolder());

    fadeTimer_.setInterval(50);
    connect(&fadeTimer_, &QTimer::timeout, this, &TDownloadFileDialog::OnFadeTick);
    CreateMenu();
    // Both calls to the desktop go through these members, which are tested for being set before
    // each use.
    ShowInFileManager = [](const QString& file) { platform::ShowInFileManager(file); };
    OpenWithDesktop = [](const QString& target) { platform::ShellOpen(target); };
}

// Qt's override cursor belongs to the whole application and is kept on a stack. If the window goes
// away in the middle of a scan, the wait cursor set by Scan has to be taken off here, or it would
// stay on every other window.
TDownloadFileDialog::~TDownloadFileDialog() {
    if (scanning_)
        QApplication::restoreOverrideCursor();
}

void TDownloadFileDialog::CreateMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("downloadMenu"));
    menu_->setStyleSheet(SkinStyleSheet());
    // The slot is a template parameter, so an entry can take either a member function or a lambda.
    // The lambda is needed where an argument has to be passed, as for Remove.
    auto item = [this](const char* name, const char* text, auto slot) {
        QAction* a = menu_->addAction(QLatin1String(text), this, slot);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    item("previewAction", " Preview", &TDownloadFileDialog::PreviewSelected);
    menu_->addSeparator();
    item("removeAction", " Remove", [this] { RemoveSelected(false); });
    menu_->addSeparator();
    item("openLocationAction", " Open File Location", &TDownloadFileDialog::OpenSelectedLocation);
    item("sourceInfoAction", " Source File Information", &TDownloadFileDialog::ShowSelectedInformation);
    menu_->addSeparator();
    item("copyUrlAction", " Copy URL", &TDownloadFileDialog::CopySelectedAddress);
    item("sourcePageAction", " Go to Source Page", &TDownloadFileDialog::OpenSelectedPage);
    menu_->addSeparator();
    item("clearAction", " Clear", &TDownloadFileDialog::ClearAll);
}

void TDownloadFileDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // Queued rather than called directly, so that the show event is finished before the scan
    // starts. scanned_ keeps a window that is merely shown again from reading the folder twice.
    if (!scanned_ && !scanning_)
        QTimer::singleShot(0, this, &TDownloadFileDialog::Scan);
}

void TDownloadFileDialog::done(int result) {
    // The next opening reads the folder again for files that came meanwhile.
    scanned_ = false;
    TSkinForm::done(result);
}

// Adds the files that are not in entries_ yet and keeps the rows already there. It returns while
// the probes are still running; ScanFinished tells when the list is complete. Without a ProbeFile
// service it does nothing, and that signal does not come.
void TDownloadFileDialog::Scan() {
    if (scanning_ || !services_.ProbeFile)
        return;
    scanning_ = true;
    if (!wait_)
        wait_ = new TWaitDialog(this);
    wait_->show();
    // No event processing here: the probes answer through the event loop anyway, and
    // running it now would let other code run in the middle of starting the scan.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    QStringList paths;
    const QString folder = DownloadFolder();
    const QFileInfoList found = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& file : found) {
        // Folder and name are joined without a separator, so DownloadFolder() has to end with one.
        // The result must equal the SourcePath that the probe stores, since that comparison is
        // what keeps a file from being listed twice.
        const QString path = folder + file.fileName();
        if (!IsListedDownloadName(file.fileName()) ||
            std::any_of(entries_.begin(), entries_.end(),
                        [&](const auto& e) { return e->SourcePath == path; }))
            continue;
        paths << path;
    }
    if (paths.isEmpty()) {
        // Nothing new still goes through EndScan, which closes the wait window, restores the
        // cursor and sends the signal.
        EndScan(0, {});
        return;
    }
    // Every file goes to the probe worker at once; they come back in order of the folder.
    struct TScanState {
        std::vector<std::unique_ptr<TTask>> results;
        std::vector<char> ready;
        int left = 0;
    };
    // Shared by all the callbacks and freed with the last of them. left is a plain counter, so the
    // answers have to arrive one at a time, on the window's thread.
    auto state = std::make_shared<TScanState>();
    state->results.resize(size_t(paths.size()));
    state->ready.assign(size_t(paths.size()), 0);
    // Set to the full count before the first probe starts, so that an early answer cannot bring it
    // to zero while files are still to be sent.
    state->left = int(paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        // Each probe has to answer exactly once, with null for a file it cannot read. One missing
        // answer would leave left above zero, and the wait window and scanning_ would stay on.
        services_.ProbeFile(paths[i], this, [this, state, paths, i](std::unique_ptr<TTask> task) {
            // Answers may come in any order; storing each at its file's index keeps the folder's
            // name order.
            state->results[size_t(i)] = std::move(task);
            if (--state->left > 0)
                return;
            int failed = 0;
            QString names;
            for (int k = 0; k < paths.size(); ++k) {
                std::unique_ptr<TTask>& entry = state->results[size_t(k)];
                // Still pictures count as failures along with unreadable files. Neither gets into
                // entries_, so the next scan probes them again. The message names the first nine
                // and puts dots for the rest: 12 failures give nine names, one row of dots and the
                // count 12.
                if (!entry || entry->DurationUs <= kSinglePictureUs) {
                    ++failed;
                    if (failed <= 9)
                        names += QFileInfo(paths[k]).fileName() + QStringLiteral("\r");
                    else if (failed == 10)
                        names += QStringLiteral("......");
                    continue;
                }
                if (!entry->Thumbnail.isNull())
                    entry->Thumbnail =
                        entry->Thumbnail.scaled(106, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                entry->Done = false;
                entry->AudioIndex = 0;
                entry->SubtitleIndex = 0;
                entry->PageUrl = DownloadPageAddress(QFileInfo(paths[k]).fileName());
                entries_.push_back(std::move(entry));
            }
            EndScan(failed, names);
        });
    }
}

// The cursor and the flags are put right before any message, because the message is modal and the
// window's events run on while it is open. ScanFinished is sent only after the user has closed it.
void TDownloadFileDialog::EndScan(int failed, const QString& names) {
    if (wait_)
        wait_->close();
    QApplication::restoreOverrideCursor();
    scanning_ = false;
    scanned_ = true;
    if (failed == 1)
        ShowMessageDialog(QStringLiteral("Recognizing file: 1\r\r") + names, 0, this);
    else if (failed > 1)
        ShowMessageDialog(QStringLiteral("Recognizing files (") + QString::number(failed) +
                              QStringLiteral("):\r\r") + names,
                          0, this);
    if (!entries_.empty())
        selected_ = Count() - 1;
    rows_->update();
    emit ScanFinished();
}

// Gives the row at a height in the list, or -1 above the first and below the last. Only y counts,
// so the margins beside a row belong to it. With no scrolling, y = 100 gives 95 / 85 = row 1.
int TDownloadFileDialog::RowAt(QPoint at) const {
    const int pos = scrollBar_->Position();
    // Tested before dividing, because integer division rounds toward zero: y = 2 gives -3, and -3
    // / 85 would be row 0.
    if (at.y() + pos - 5 < 0)
        return -1;
    const int row = (at.y() + pos - 5) / kRowHeight;
    return row < Count() ? row : -1;
}

// Empty when nothing is selected, which includes the -1 that selected_ holds for an empty list.
// The actions below take an empty path as nothing to do.
QString TDownloadFileDialog::SelectedPath() const {
    return selected_ >= 0 && selected_ < Count() ? entries_[size_t(selected_)]->SourcePath : QString();
}

QImage TDownloadFileDialog::RowPicture(const TTask& entry, bool selected) const {
    QImage row(kRowWidth, kRowHeight, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::transparent);
    QPainter p(&row);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    // The half-pixel offset puts the one-pixel outline on whole pixels, and the smaller height
    // leaves a narrow gap before the next row.
    face.addRoundedRect(QRectF(0.5, 0.5, kRowWidth - 1, kRowHeight - 3), 6, 6);
    p.fillPath(face, selected ? theme::AccentSoft : theme::Surface);
    p.setPen(QPen(selected ? theme::Accent : theme::Border, 1));
    p.drawPath(face);

    p.setFont(RowFont());
    p.setPen(kInk);
    const QString name = QFileInfo(entry.SourcePath).fileName();
    // Each label, then its value in one column after the longest label.
    const int valueX = 200;
    auto line = [&](int y, const QString& label, const QString& value) {
        p.drawText(QRect(120, y, valueX - 120, 16), Qt::AlignLeft | Qt::AlignTop, label);
        p.drawText(QRect(valueX, y, 400, 16), Qt::AlignLeft | Qt::AlignTop,
                   p.fontMetrics().elidedText(value, Qt::ElideRight, 400));
    };
    line(5, QStringLiteral("File Name :"), name);
    line(25, QStringLiteral("Format     : "), entry.SrcExt);
    line(41, QStringLiteral("Duration   : "), entry.DurationText);
    line(57, QStringLiteral("Resolution: "),
         QString::number(entry.SrcWidth2) + QStringLiteral(" x ") + QString::number(entry.SrcHeight2));
    if (!entry.Thumbnail.isNull())
        p.drawImage(2, 2, entry.Thumbnail);
    // Zones of the list less the row's 5-pixel indent, relative to the row's top less 5.
    DrawConvertIcon(p, QRect(524, 26, 35, 35));
    DrawFolderIcon(p, QRect(569, 26, 35, 35));
    DrawDeleteIcon(p, QRect(626, 6, 16, 16));
    return row;
}

void TDownloadFileDialog::Paint(QPainter& canvas) {
    const int n = Count();
    // Five rows take 425 pixels and fit; six take 510 and scroll over 515, the 5 being the gap
    // above the first row. As the range is set at each paint, code that changes entries_ only has
    // to ask for a repaint.
    if (n * kRowHeight > 473)
        scrollBar_->setRange(kListHeight, n * kRowHeight + 5);
    else
        scrollBar_->setRange(kListHeight, kListHeight);
    QImage buffer = listBack_.copy();
    QPainter p(&buffer);
    // Read after setRange, so that any change the new range makes to the position is already in
    // it.
    const int pos = scrollBar_->Position();
    const int first = pos / kRowHeight;
    int y = 5 - pos % kRowHeight;
    // Seven rows are enough for any position. In the worst case the first starts at y = -79, where
    // six would end at 431 and seven end at 516, past the list's 474.
    for (int r = first; r < n && r < first + 7; ++r, y += kRowHeight) {
        p.drawImage(5, y, RowPicture(*entries_[size_t(r)], r == selected_));
        p.setOpacity((r == hoverRow_ ? hoverLevel_ : kRestLevel) / 255.0);
        p.drawImage(QRect(7 + (106 - play_.width()) / 2 + 1, y + 2 + (80 - play_.height()) / 2, play_.width(),
                          play_.height()),
                    play_);
        p.setOpacity(1);
    }
    p.end();
    canvas.drawImage(0, 0, buffer);
}

void TDownloadFileDialog::OnMouseMove(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    rows_->unsetCursor();
    QToolTip::hideText();
    const int r = RowAt(at);
    // For r = -1 the zone lies nowhere useful, which is why each test below also asks for r >= 0.
    const TZone zone{at.x(), at.y(), r * kRowHeight - scrollBar_->Position()};
    const bool overThumb = r >= 0 && zone.Thumb();
    if (r >= 0 && (overThumb || zone.Icon()))
        rows_->setCursor(Qt::PointingHandCursor);
    if (r >= 0 && zone.Convert())
        QToolTip::showText(event->globalPosition().toPoint(), QStringLiteral("Convert to ..."), rows_);
    if (overThumb) {
        hoverRow_ = r;
        hovering_ = true;
    } else {
        // hoverRow_ is kept, so that the mark fades out on the row the mouse has just left.
        hovering_ = false;
    }
    if ((hovering_ && hoverLevel_ < 255) || (!hovering_ && hoverLevel_ > kRestLevel))
        fadeTimer_.start();
}

// From 80 to 255 in steps of 20 takes nine ticks of 50 ms, and as many back. Both ends are
// clamped, and reaching one stops the timer.
void TDownloadFileDialog::OnFadeTick() {
    if (hovering_) {
        hoverLevel_ += 20;
        if (hoverLevel_ >= 255) {
            hoverLevel_ = 255;
            fadeTimer_.stop();
        }
    } else {
        hoverLevel_ -= 20;
        if (hoverLevel_ <= kRestLevel) {
            hoverLevel_ = kRestLevel;
            fadeTimer_.stop();
        }
    }
    rows_->update();
}

void TDownloadFileDialog::OnMouseDown(QMouseEvent* event) {
    if (scanning_ || adding_)
        return;
    const QPoint at = event->position().toPoint();
    // OnDoubleClick gets no position of its own and uses this one.
    lastPress_ = at;
    const int r = RowAt(at);
    if (r < 0)
        return;
    selected_ = r;
    const TZone zone{at.x(), at.y(), r * kRowHeight - scrollBar_->Position()};
    // Other buttons only select; the menu opens on the release, in OnMouseUp, and then works on
    // this row.
    if (event->button() != Qt::LeftButton) {
        rows_->update();
        return;
    }
    if (zone.Delete()) {
        RemoveSelected(true);
    } else if (zone.Folder()) {
        OpenSelectedLocation();
    } else if (zone.Convert()) {
        const QString path = SelectedPath();
        TTaskListModel& tasks = host_.Tasks();
        for (int i = 0; i < tasks.Count(); ++i) {
            if (tasks.At(i).SourcePath == path) {
                // Already a task: it becomes the list's current one.
                tasks.SetCurrentIndex(i);
                tasks.NotifyChanged();
                ShowMessageDialog(QStringLiteral("This video is already in the task list."), 0, this);
                return;
            }
        }
        // The answer can come much later, so the row is looked up again by its path instead of by
        // a remembered index. Any refusal leads to the question. OK drops only the entry and not
        // the file, and the new scan then lists whatever the folder really holds.
        AddToTaskList(path, [this, path](bool added) {
            if (added || ShowMessageDialog(
                             QStringLiteral("This video does not exist, would you like to remove this item?"),
                             1, this) != TMessageDialog::ResultOK)
                return;
            for (int i = 0; i < Count(); ++i)
                if (entries_[size_t(i)]->SourcePath == path) {
                    RemoveEntry(i);
                    break;
                }
            scanned_ = false;
            Scan();
        });
    }
    rows_->update();
    if (zone.Thumb())
        PreviewSelected();
}

// A double click anywhere but on an icon previews.
void TDownloadFileDialog::OnDoubleClick() {
    const int r = RowAt(lastPress_);
    if (scanning_ || adding_ || r < 0)
        return;
    const TZone zone{lastPress_.x(), lastPress_.y(), r * kRowHeight - scrollBar_->Position()};
    // The thumbnail is left out because the first press on it has already asked for the preview.
    if (!zone.Icon() && !zone.Thumb())
        PreviewSelected();
}

void TDownloadFileDialog::OnMouseUp(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || scanning_ || adding_)
        return;
    if (RowAt(event->position().toPoint()) >= 0)
        menu_->popup(event->globalPosition().toPoint());
}

void TDownloadFileDialog::wheelEvent(QWheelEvent* event) {
    if (scrollBar_->ShowHeight() < scrollBar_->MaxHeight()) {
        scrollBar_->setPosition(scrollBar_->Position() + (event->angleDelta().y() > 0 ? -30 : 30));
        rows_->update();
    }
    event->accept();
}

void TDownloadFileDialog::RemoveEntry(int index) {
    if (index < 0 || index >= Count())
        return;
    entries_.erase(entries_.begin() + index);
    // The selection keeps its index and so passes to the row that moved up. Removing the last row
    // selects the one before it, and an emptied list gives -1.
    if (selected_ >= Count())
        selected_ = Count() - 1;
    // The indices have shifted, so the old value could light up another row's mark.
    hoverRow_ = -1;
    rows_->update();
}

void TDownloadFileDialog::PreviewSelected() {
    const QString path = SelectedPath();
    if (!path.isEmpty())
        emit PreviewRequested(path);
}

void TDownloadFileDialog::RemoveSelected(bool alsoTasks) {
    // Taken before the modal question, so the entry removed is the one the user was asked about.
    const int index = selected_;
    const QString path = SelectedPath();
    if (path.isEmpty() || ShowMessageDialog(kDeleteOne, 2, this) != TMessageDialog::ResultOK)
        return;
    // A file that cannot be deleted keeps its tasks and its page; only the entry goes.
    if (MessageDialogChecked() && QFile::remove(path)) {
        if (alsoTasks && services_.ForgetFile)
            services_.ForgetFile(path);
        ForgetDownload(QFileInfo(path).fileName());
    }
    RemoveEntry(index);
}

void TDownloadFileDialog::ClearAll() {
    if (entries_.empty() ||
        ShowMessageDialog(QStringLiteral("Are you sure yout want to delete all the items?"), 2, this) !=
            TMessageDialog::ResultOK)
        return;
    // Read once, so that one answer holds for the whole loop.
    const bool deleteFiles = MessageDialogChecked();
    while (!entries_.empty()) {
        // A copy, because the entry that owns the text is erased further down.
        const QString path = entries_.front()->SourcePath;
        if (deleteFiles && QFile::remove(path)) {
            if (services_.ForgetFile)
                services_.ForgetFile(path);
            ForgetDownload(QFileInfo(path).fileName());
        }
        entries_.erase(entries_.begin());
        selected_ = Count() - 1;
        // Painted at once instead of queued, since the loop does not return to the event loop; the
        // rows are seen to go while the files are deleted.
        rows_->repaint();
    }
}

void TDownloadFileDialog::OpenSelectedLocation() {
    const QString path = SelectedPath();
    if (!path.isEmpty() && QFileInfo(path).isFile() && ShowInFileManager)
        ShowInFileManager(path);
}

void TDownloadFileDialog::ShowSelectedInformation() {
    if (!SelectedPath().isEmpty() && services_.ShowSourceInfo)
        services_.ShowSourceInfo([this] { return SelectedPath(); });
}

void TDownloadFileDialog::CopySelectedAddress() {
    const QString path = SelectedPath();
    if (!path.isEmpty())
        QGuiApplication::clipboard()->setText(DownloadPageAddress(QFileInfo(path).fileName()));
}

void TDownloadFileDialog::OpenSelectedPage() {
    const QString path = SelectedPath();
    if (path.isEmpty())
        return;
    // Only a web page is opened, whatever the list file says.
    const QString page = DownloadPageAddress(QFileInfo(path).fileName());
    if (!page.isEmpty() && IsWebAddress(QUrl(page)) && OpenWithDesktop)
        OpenWithDesktop(page);
}

// Probes the file and appends it to the main task list as the current task. done must be callable
// and is called once: at once when the request is refused, otherwise when the probe has answered.
void TDownloadFileDialog::AddToTaskList(const QString& path, std::function<void(bool added)> done) {
    TTaskListModel& tasks = host_.Tasks();
    if (adding_ || Listed(tasks, path) || !services_.ProbeFile) {
        done(false);
        return;
    }
    adding_ = true;
    setCursor(Qt::WaitCursor);
    services_.ProbeFile(path, this, [this, path, done](std::unique_ptr<TTask> task) {
        // Cleared before done is called, so that done can start another scan or addition.
        adding_ = false;
        unsetCursor();
        TTaskListModel& tasks = host_.Tasks();
        // Looked up a second time, because the file may have become a task while the probe was
        // running.
        if (!task || task->DurationUs <= kSinglePictureUs || Listed(tasks, path)) {
            done(false);
            return;
        }
        if (services_.FillFromProfile)
            services_.FillFromProfile(*task);
        // Set after the profile has been applied, so these values hold whatever the profile fills
        // in.
        task->Checked = true;
        task->Downloading = false;
        task->PageUrl = DownloadPageAddress(QFileInfo(path).fileName());
        tasks.Append(std::move(task));
        tasks.SetCurrentIndex(tasks.Count() - 1);
        // Comes after the index is set, so that the views repaint with the new task already
        // current.
        tasks.NotifyChanged();
        if (services_.TasksChanged)
            services_.TasksChanged();
        done(true);
    });
}
