/*
 * Turns the clip arrangement on a TMergeCanvas into joined tasks in the host's task list. When the
 * program shows the dialog, Activate copies the saved layout, brings it up to date with the task
 * list and hands it to the canvas. The buttons then work on the canvas's own layout, with
 * UpdateButtons run after each command. Confirm copies that layout back to saved_, takes the
 * earlier joined tasks apart and builds new ones, while a reject without saving leaves saved_
 * untouched. changed_ ties these steps together: arrangement commands set it, scrolling does not,
 * and Activate and Confirm clear it.
 */
#include "edit/MergeDialog.h"

#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ProfileCatalogue.h"
#include "core/SizeEstimate.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"

namespace {

const QString kInvalidGroups = QStringLiteral("There are one or more Merge Mission is empty or with only 1 "
                                              "video.\rMerge Mission is empty or with only 1 "
                                              "video file will be ignored.");
const QString kSaveChanges = QStringLiteral("Do you want to save changes?");
const QPoint kCanvasAt(51, 36);

// Drops the fraction of a second and pads each field to two digits through the format's precision:
// 3725900000 us is 3725 s and gives 01:02:05. Hours are not wrapped into days.
QString TimeText(qint64 us) {
    const qint64 s = us / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, s / 60 % 60, s % 60);
}

QString MegabytesText(double mb) {
    // From 1024 MB on, the text is in GB with one decimal, so 1536 gives 1.5 GB; smaller sizes are
    // shown as whole megabytes.
    if (mb >= 1024)
        return QString::number(mb / 1024, 'f', 1) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

// Takes an odd value down by one: 1387 becomes 1386, while 900 stays.
int EvenDown(long v) {
    return int(v - v % 2);
}

// The task of the list (or the part of a joined task) that a clip stands for.
TTask* FindTask(TTaskListModel& tasks, const QString& path) {
    // A joined task never matches by itself, since its SourcePath holds a group caption, but its
    // parts are searched. A clip therefore still finds its task after an OK has moved that task
    // into a joined one. The result is owned by the list, so it must not be kept across a removal.
    for (auto& t : tasks.Items()) {
        if (!t->Merged && !t->Downloading && t->SourcePath == path)
            return t.get();
        for (auto& part : t->Parts)
            if (part->SourcePath == path)
                return part.get();
    }
    return nullptr;
}

} // namespace

QImage TMergeDialog::MergeIcon() {
    QImage icon(133, 100, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::AccentSoft);
    p.drawRoundedRect(QRectF(2, 2, 129, 96), 10, 10);
    // Two clips becoming one.
    for (int i = 0; i < 2; ++i) {
        // The frames start at (18, 18) and (40, 32), so the second covers the lower right corner
        // of the first.
        const QRectF frame(18 + 22 * i, 18 + 14 * i, 56, 38);
        p.setBrush(i == 0 ? theme::AccentHover : theme::Accent);
        p.drawRoundedRect(frame, 5, 5);
    }
    QPen arrow(theme::AccentDown, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(arrow);
    // The shaft starts at x = 92, just inside the second frame's right edge at 40 + 56 = 96, so
    // the arrow seems to come out of that frame.
    p.drawLine(QPointF(92, 50), QPointF(114, 50));
    p.drawPolyline(QPolygonF({QPointF(106, 42), QPointF(114, 50), QPointF(106, 58)}));
    return icon;
}

// saved is held by reference and must outlive the dialog: Activate reads it at each showing and
// Confirm writes it.
TMergeDialog::TMergeDialog(TAppHost& host, TMergeLayout& saved, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_merge"), 900, 600, 11, true), host_(host), saved_(saved) {
    setObjectName(QStringLiteral("mergeDialog"));
    setWindowTitle(QStringLiteral("Merge"));
    AddCloseButton(QStringLiteral("TForm_merge.Close"), 870, 3);

    canvas_ = new TMergeCanvas(this);
    canvas_->move(kCanvasAt);
    // A selection change only refreshes the buttons. The flag is or-ed in, so such a signal cannot
    // wipe out an earlier change of the arrangement.
    connect(canvas_, &TMergeCanvas::Changed, this, [this](bool arrangement) {
        changed_ = changed_ || arrangement;
        UpdateButtons();
    });

    // This is y = 36 + 277 = 313. On the dialog the clip area ends at 36 + 240 = 276 and the
    // groups start at 36 + 321 = 357, so a 28-pixel row fits between them. The buttons lie over
    // the canvas and must be created after it, because Qt stacks later siblings in front.
    const int y = kCanvasAt.y() + 277;
    mergeButton_ = CommandButton("mergeButton", QStringLiteral("Merge"),
                                 QStringLiteral("A new group of the selected clips"), QRect(54, y, 90, 28));
    splitButton_ = CommandButton("splitButton", QStringLiteral("Split"),
                                 QStringLiteral("Break the selected group up"), QRect(149, y, 114, 28));
    removeButton_ =
        CommandButton("removeButton", QStringLiteral("Remove"),
                      QStringLiteral("Take the selected clips out of the group"), QRect(268, y, 78, 28));
    addButton_ =
        CommandButton("addButton", QStringLiteral("Add"),
                      QStringLiteral("Add the selected clips to the selected group"), QRect(351, y, 78, 28));
    previousButton_ =
        CommandButton("previousButton", QStringLiteral("\u2039"),
                      QStringLiteral("Play the selected clips earlier"), QRect(728, y + 3, 46, 28));
    nextButton_ = CommandButton("nextButton", QStringLiteral("\u203a"),
                                QStringLiteral("Play the selected clips later"), QRect(779, y + 3, 46, 28));
    rowsUpButton_ = CommandButton("rowsUpButton", QStringLiteral("\u25b4"),
                                  QStringLiteral("Scroll the clips up"), QRect(864, 36, 29, 120));
    rowsDownButton_ = CommandButton("rowsDownButton", QStringLiteral("\u25be"),
                                    QStringLiteral("Scroll the clips down"), QRect(864, 158, 29, 120));
    clipsLeftButton_ = CommandButton("clipsLeftButton", QStringLiteral("\u2039"),
                                     QStringLiteral("Show the group's later clips"), QRect(866, 394, 29, 28));
    clipsRightButton_ =
        CommandButton("clipsRightButton", QStringLiteral("\u203a"),
                      QStringLiteral("Show the group's first clips"), QRect(866, 425, 29, 28));
    groupsUpButton_ = CommandButton("groupsUpButton", QStringLiteral("\u25b4"),
                                    QStringLiteral("Scroll the groups up"), QRect(866, 456, 29, 28));
    groupsDownButton_ = CommandButton("groupsDownButton", QStringLiteral("\u25be"),
                                      QStringLiteral("Scroll the groups down"), QRect(866, 487, 29, 28));
    connect(mergeButton_, &TGlimButton::OnClick, this, [this] { Run(&TMergeLayout::Merge); });
    connect(splitButton_, &TGlimButton::OnClick, this, [this] { Run(&TMergeLayout::Split); });
    connect(removeButton_, &TGlimButton::OnClick, this, [this] { Run(&TMergeLayout::RemoveFromGroup); });
    connect(addButton_, &TGlimButton::OnClick, this, [this] { Run(&TMergeLayout::AddToGroup); });
    // The two move commands take a step, which Run's member pointer type has no room for, so they
    // repeat Run's sequence by hand. A change to Run has to be made here as well.
    connect(previousButton_, &TGlimButton::OnClick, this, [this] {
        canvas_->Layout().MoveInGroup(-1);
        changed_ = true;
        canvas_->update();
        UpdateButtons();
    });
    connect(nextButton_, &TGlimButton::OnClick, this, [this] {
        canvas_->Layout().MoveInGroup(1);
        changed_ = true;
        canvas_->update();
        UpdateButtons();
    });
    connect(rowsUpButton_, &TGlimButton::OnClick, this, [this] { Scroll(&TMergeLayout::ScrollRows, -1); });
    connect(rowsDownButton_, &TGlimButton::OnClick, this, [this] { Scroll(&TMergeLayout::ScrollRows, 1); });
    connect(groupsUpButton_, &TGlimButton::OnClick, this,
            [this] { Scroll(&TMergeLayout::ScrollGroups, -1); });
    connect(groupsDownButton_, &TGlimButton::OnClick, this,
            [this] { Scroll(&TMergeLayout::ScrollGroups, 1); });
    connect(clipsLeftButton_, &TGlimButton::OnClick, this,
            [this] { Scroll(&TMergeLayout::ScrollGroupClips, -1); });
    connect(clipsRightButton_, &TGlimButton::OnClick, this,
            [this] { Scroll(&TMergeLayout::ScrollGroupClips, 1); });

    auto* ok = new TGlimButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(690, 563, 80, 23);
    // The skin's picture is preferred; a strip with a drawn caption stands in when the skin gives
    // none.
    const QPixmap okPicture = SkinPicture(QStringLiteral("TForm_merge.OK_BUTTON"));
    ok->setPicture(okPicture.isNull() ? CaptionButtonStrip(QSize(80, 23), QStringLiteral("OK"), true)
                                      : okPicture);
    ok->setCursor(Qt::PointingHandCursor);
    connect(ok, &TGlimButton::OnClick, this, &TMergeDialog::Confirm);
    auto* cancel = new TGlimButton(this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setGeometry(780, 563, 80, 23);
    const QPixmap cancelPicture = SkinPicture(QStringLiteral("TForm_merge.CANCEL_BUTTON"));
    cancel->setPicture(cancelPicture.isNull()
                           ? CaptionButtonStrip(QSize(80, 23), QStringLiteral("Cancel"), false)
                           : cancelPicture);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &TGlimButton::OnClick, this, &TMergeDialog::reject);
}

// The size in the rectangle goes into the drawn strip; on the button itself only the position is
// set here.
TGlimButton* TMergeDialog::CommandButton(const char* name, const QString& caption, const QString& tip,
                                         QRect at) {
    auto* b = new TGlimButton(this);
    b->setObjectName(QLatin1String(name));
    b->setPicture(CaptionButtonStrip(at.size(), caption, false));
    b->move(at.topLeft());
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void TMergeDialog::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Reloading then would throw away the arrangement the user is working on.
    if (!event->spontaneous())
        Activate();
    TSkinForm::showEvent(event);
}

// The last OK's arrangement, without the clips of tasks that are gone, and a tile for every
// newly checked task.
void TMergeDialog::Activate() {
    // Work goes on in a copy, so saved_ keeps the last OK's state if the user cancels.
    TMergeLayout layout = saved_;
    TTaskListModel& tasks = host_.Tasks();
    QStringList gone;
    for (const TMergeClip& c : layout.Clips)
        if (!FindTask(tasks, c.Path))
            gone << c.Path;
    // Removal is a second pass because RemoveClip changes the Clips vector that the first loop
    // walks over.
    for (const QString& path : gone)
        layout.RemoveClip(path);
    // Durations are read again from the tasks, since a saved clip may hold an old one. Recount
    // below builds the group durations from these values and so has to come after this loop.
    for (TMergeClip& c : layout.Clips)
        if (const TTask* t = FindTask(tasks, c.Path))
            c.DurationUs = t->DurationUs;
    for (const auto& t : tasks.Items()) {
        // The Clip lookup keeps an arranged clip in its group and stops a second tile for the same
        // path: two checked tasks with one source path share a single clip. Joined tasks get no
        // tile; their parts are represented by their own clips.
        if (!t->Checked || t->Downloading || t->Merged || t->SourcePath.isEmpty() ||
            layout.Clip(t->SourcePath))
            continue;
        layout.AddClip(t->SourcePath, t->DurationUs,
                       t->Thumbnail.isNull()
                           ? QImage()
                           : t->Thumbnail.scaled(60, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    layout.Recount();
    // The views start at the top and at the first clips at each showing, whatever scroll positions
    // were saved.
    layout.RowScroll = 0;
    layout.GroupScroll = 0;
    for (TMergeGroup& g : layout.Groups)
        g.Scroll = 0;
    canvas_->SetLayout(layout);
    // Cleared after the canvas is filled, so that loading does not count as an edit and Cancel
    // asks only about the user's own changes.
    changed_ = false;
    UpdateButtons();
}

// The state is asked from the layout afresh each time, so this must run after anything that alters
// selection, arrangement or scrolling. The merge button is not included and stays enabled, as
// TMergeLayout offers no query for it.
void TMergeDialog::UpdateButtons() {
    const TMergeLayout& l = canvas_->Layout();
    splitButton_->setEnabled(l.CanSplit());
    removeButton_->setEnabled(l.CanRemoveFromGroup());
    addButton_->setEnabled(l.CanAddToGroup());
    previousButton_->setEnabled(l.CanMove(-1));
    nextButton_->setEnabled(l.CanMove(1));
    rowsUpButton_->setEnabled(l.CanScrollRows(-1));
    rowsDownButton_->setEnabled(l.CanScrollRows(1));
    groupsUpButton_->setEnabled(l.CanScrollGroups(-1));
    groupsDownButton_->setEnabled(l.CanScrollGroups(1));
    clipsLeftButton_->setEnabled(l.CanScrollGroupClips(-1));
    clipsRightButton_->setEnabled(l.CanScrollGroupClips(1));
}

// For layout commands without arguments that alter the arrangement. changed_ is set without asking
// whether the command had an effect.
void TMergeDialog::Run(void (TMergeLayout::*command)()) {
    (canvas_->Layout().*command)();
    changed_ = true;
    canvas_->update();
    UpdateButtons();
}

// The command returns false at a limit, and then no repaint is needed. changed_ is left alone
// because scroll positions are reset at the next showing and are not worth a question on Cancel.
void TMergeDialog::Scroll(bool (TMergeLayout::*command)(int), int step) {
    if ((canvas_->Layout().*command)(step))
        canvas_->update();
    UpdateButtons();
}

void TMergeDialog::reject() {
    // Choosing OK in the question saves through Confirm, which closes the dialog with accept, so
    // the return must keep the base reject from running too. Any other answer closes without
    // saving.
    if (changed_ && ShowMessageDialog(kSaveChanges, 1, this) == TMessageDialog::ResultOK) {
        Confirm();
        return;
    }
    TSkinForm::reject();
}

void TMergeDialog::Confirm() {
    TTaskListModel& tasks = host_.Tasks();
    const TMergeLayout& layout = canvas_->Layout();

    // Each group's tasks in playing order; a clip whose task is gone is left out, and a group
    // that keeps fewer than two is not joined.
    struct TJoin {
        // Points into the canvas's layout, so the groups must not be changed while joins is in
        // use.
        const TMergeGroup* group;
        QStringList paths;
    };
    std::vector<TJoin> joins;
    bool invalid = false;
    for (const TMergeGroup& g : layout.Groups) {
        TJoin join{&g, {}};
        for (const TMergeClip* c : layout.GroupClips(g.Number))
            if (FindTask(tasks, c->Path))
                join.paths << c->Path;
        // The count is of clips whose task was found: a group of three clips with two tasks gone
        // has one path left and is skipped.
        if (join.paths.size() < 2)
            invalid = true;
        else
            joins.push_back(join);
    }
    // The message only informs; the remaining groups are still joined afterwards.
    if (invalid)
        ShowMessageDialog(kInvalidGroups, 0, this);
    // The whole layout is kept, including groups too small to be joined, so they are there again
    // at the next showing.
    saved_ = layout;

    // The joined tasks of the last OK come apart into their parts.
    for (int i = 0; i < tasks.Count();) {
        // This must come before the joining below, which searches only the top level of the list
        // and would miss tasks still held as parts of an old joined task.
        TTask& t = tasks.At(i);
        if (!t.Merged) {
            ++i;
            continue;
        }
        // The parts are moved out first, because Remove takes away the joined task that owns them
        // and t must not be used after it. The index stays put, as the next task slides into this
        // place.
        std::vector<std::unique_ptr<TTask>> parts = std::move(t.Parts);
        tasks.Remove(i);
        for (auto& part : parts) {
            // Progress and Done are reset so the part starts over as a task of its own. With
            // Merged false, the loop passes over it on reaching it at the end of the list, and so
            // terminates.
            part->Progress = 0;
            part->Done = false;
            part->Merged = false;
            tasks.Append(std::move(part));
        }
    }

    const TProfileCatalogue& catalogue = host_.Catalogue();
    const int profile = catalogue.CurrentProfile();
    for (const TJoin& join : joins) {
        auto joined = std::make_unique<TTask>();
        TTask& m = *joined;
        // The profile is applied first, so the assignments that follow win over anything it sets
        // in the same fields.
        catalogue.ApplyProfile(profile, m);
        m.Merged = true;
        m.MergeGroup = join.group->Number;
        // The caption takes the place of a source path, since a joined task has no single source
        // file.
        m.OutputName = m.OutputNameW = m.SourcePath = join.group->Caption();
        m.Checked = true;
        m.WideFlag = 999;
        m.OutVolume = -1;
        m.SrcWidth = m.SrcHeight = m.SrcWidth2 = m.SrcHeight2 = -1;
        m.SrcExt = QStringLiteral("Various");
        m.AudioTracks = {QStringLiteral("Default")};
        m.SubtitleTracks = {QStringLiteral("Default")};
        m.MainTitle = true;
        m.Thumbnail = MergeIcon();

        double sourceMB = 0, outputMB = 0;
        // minH starts above any expected height so that the first part replaces it.
        int maxW = 0, maxH = 0, minH = 100000;
        for (const QString& path : join.paths) {
            // The paths are in playing order, so Parts ends up in that order too, wherever the
            // tasks stand in the list.
            for (int i = 0; i < tasks.Count(); ++i) {
                if (tasks.At(i).SourcePath != path || tasks.At(i).Merged)
                    continue;
                // Ownership is taken before the slot is removed, so the task survives the removal
                // and passes on to m.Parts.
                std::unique_ptr<TTask> part = std::move(tasks.Items()[size_t(i)]);
                tasks.Remove(i);
                sourceMB += SizeTextToMB(part->SizeText);
                outputMB += SizeTextToMB(part->OutSizeText);
                maxW = std::max(maxW, part->SrcWidth2);
                maxH = std::max(maxH, part->SrcHeight2);
                minH = std::min(minH, part->SrcHeight2);
                m.DurationUs += part->DurationUs;
                part->MergeGroup = m.MergeGroup;
                m.Parts.push_back(std::move(part));
                // Only the first task with this path is taken. Stopping here also avoids going on
                // with an index that the removal has shifted.
                break;
            }
        }
        m.DurationText = TimeText(m.DurationUs);
        // The trim range of the joined task ends at the summed length of its parts.
        m.TrimEndUs = m.TotalUs = m.DurationUs;
        m.SizeText = MegabytesText(sourceMB);
        // When the parts' output sizes add up to nothing, the source size is shown instead.
        m.OutSizeText = outputMB > 0 ? MegabytesText(outputMB) : m.SizeText;
        // A profile that keeps the source size gets one size for every part: the height
        // between the smallest and the largest, the width after the largest picture.
        if (m.Out.Width == -1 && m.Out.Height == -1 && maxH > 0) {
            // Parts 480 and 1080 high with a largest width of 1920 give h = 780 and a width of
            // 1920 * 780 / 1080 = 1386.67, rounded to 1387 and made even as 1386. The maxH > 0
            // test above also guards this division.
            const long h = std::lround((minH + maxH) / 2.0);
            m.Out.Width = EvenDown(std::lround(double(maxW) * h / maxH));
            m.Out.Height = EvenDown(h);
        }
        tasks.Append(std::move(joined));
        // Repeated for each join, so the last joined task ends up as the current one.
        tasks.SetCurrentIndex(tasks.Count() - 1);
    }
    // Announced once, after all the joins, so listeners see the finished list.
    tasks.NotifyChanged();
    changed_ = false;
    accept();
}
