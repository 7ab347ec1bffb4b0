/*
 * Runs the common life of a dialog that edits one task's picture: it opens the task's source after
 * the window shows, feeds each picture to the left view and has the derived class draw the right
 * one. Activate must finish before OK may write, which loaded_ records, while changed_ decides
 * whether Cancel asks first. The frame lives in view pixels; the scale and turn helpers carry it
 * to source pixels and to the picture as stored, and back. Closing pauses playback and clears
 * active_, so the next showing loads again.
 */
#include "edit/PictureEditDialog.h"

#include <QApplication>
#include <QShowEvent>
#include <QTimer>
#include <cmath>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "core/AppHost.h"
#include "core/PictureGeometry.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "edit/PictureView.h"

namespace {

// The skin's picture wins; without one a strip is drawn from the caption. The size in place counts
// only for that drawn strip, otherwise just its top left corner is used.
TGlimButton* DialogButton(QWidget* parent, const char* name, const QString& picture, const QString& caption,
                          QRect place) {
    auto* b = new TGlimButton(parent);
    b->setObjectName(QLatin1String(name));
    QPixmap strip = SkinPicture(picture);
    if (strip.isNull())
        strip = CaptionButtonStrip(place.size(), caption, false);
    b->setPicture(strip);
    b->move(place.topLeft());
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// While the source opens: the busy cursor, restored on every way out.
struct TBusyCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TPictureEditDialog::TPictureEditDialog(TAppHost& host, const QString& skin, const TPlaybackPlaces& places,
                                       QWidget* parent)
    : TSkinForm(parent, skin, 900, 600, 11, true), host_(host) {
    setDragBand(20);
    sourceView_ = new TPictureView(this);
    sourceView_->setObjectName(QStringLiteral("sourceView"));
    sourceView_->setGeometry(4, 34, 440, 330);
    resultView_ = new TPictureView(this);
    resultView_->setObjectName(QStringLiteral("resultView"));
    resultView_->setGeometry(456, 34, 440, 330);
    playback_ = new TEditPlayback(this, places);

    resetButton_ = DialogButton(this, "resetButton", QStringLiteral("Button.Reset"), QStringLiteral("Reset"),
                                QRect(790, 384, 80, 23));
    resetButton_->setEnabled(false);
    okButton_ = DialogButton(this, "okButton", skin + QStringLiteral(".OK_BUTTON"), QStringLiteral("OK"),
                             QRect(708, 568, 80, 23));
    cancelButton_ = DialogButton(this, "cancelButton", skin + QStringLiteral(".CANCEL_BUTTON"),
                                 QStringLiteral("Cancel"), QRect(797, 568, 80, 23));
    AddCloseButton(skin + QStringLiteral(".Close"), 870, 1);

    connect(okButton_, &TGlimButton::OnClick, this, &TPictureEditDialog::OnOk);
    connect(cancelButton_, &TGlimButton::OnClick, this, &TPictureEditDialog::reject);
    connect(resetButton_, &TGlimButton::OnClick, this, &TPictureEditDialog::OnReset);
    connect(playback_, &TEditPlayback::PictureChanged, this, &TPictureEditDialog::OnPicture);
    // During playback the next picture renders the moved frame anyway, through OnPicture; when
    // paused nothing else would, so it is drawn here.
    connect(sourceView_, &TPictureView::SelectionChanged, this, [this] {
        SelectionMoved();
        if (!playback_->Playing())
            Render();
        MarkChanged();
    });
}

void TPictureEditDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // A window can get several show events in one showing, for instance after being minimised.
    // Only the first may load, or the user's edits would be replaced by the task's values.
    if (active_)
        return;
    active_ = true;
    // Once the window shows: its messages then belong to a visible window.
    QTimer::singleShot(0, this, &TPictureEditDialog::Activate);
}

void TPictureEditDialog::Activate() {
    TTaskListModel& tasks = host_.Tasks();
    if (tasks.Count() == 0)
        return;
    const int index =
        tasks.CurrentIndex() >= 0 && tasks.CurrentIndex() < tasks.Count() ? tasks.CurrentIndex() : 0;
    // The pointer is kept until OK stores through it, so the task must stay in place in the list
    // while the dialog is open.
    task_ = &tasks.At(index);
    changed_ = false;
    resetButton_->setEnabled(false);
    sourceView_->SetSelectionVisible(false);

    if (!playback_->Frames().LoadLibraries()) {
        // The program runs on: only this dialog cannot show pictures.
        ShowMessageDialog(QStringLiteral("Initialization failed, please reinstall! Code=004"), 0, this);
        return;
    }
    durationUs_ = task_->DurationUs;
    // Comes before the duration check and the opening, so the controls hold the task's values even
    // when no picture can be shown.
    LoadValues(*task_);
    playback_->SetDuration(durationUs_);
    // Rounds to whole seconds: 499999 us gives 0 and is refused, 500000 us gives 1 and goes on.
    if ((durationUs_ + 500000) / 1000000 == 0) {
        ShowMessageDialog(QStringLiteral("The video less than 1 second, can not be edit and play."), 0, this);
        return;
    }
    bool opened = false;
    {
        TBusyCursor busy;
        setEnabled(false);
        playback_->Frames().SetTurn(task_->SrcRotation);
        // Seek runs only if Open succeeded; a failure of either ends in the Close below.
        opened = playback_->Frames().Open(task_->SourcePath) && playback_->Frames().Seek(0);
        setEnabled(true);
    }
    if (!opened) {
        playback_->Frames().Close();
        ShowMessageDialog(QStringLiteral("Video loading failed."), 0, this);
        return;
    }
    sourceView_->SetPicture(SourcePicture().Image().copy());
    // Asked for only after SetPicture, because converting a stored rectangle to view pixels needs
    // the picture's size and its place in the view.
    const QRect stored = StoredSelection(*task_);
    sourceView_->SetSelectionVisible(true);
    if (stored.isNull())
        SelectWholePicture();
    else
        sourceView_->SetSelection(stored);
    // From here on OnPicture renders and OK may write to the task.
    loaded_ = true;
    Render();
}

void TPictureEditDialog::OnPicture() {
    sourceView_->SetPicture(SourcePicture().Image().copy());
    if (loaded_)
        Render();
}

const TFastBitmap& TPictureEditDialog::SourcePicture() const {
    return playback_->Frames().Picture();
}

qint64 TPictureEditDialog::PictureTimeUs() const {
    return playback_->Frames().PictureTimeUs();
}

// Falls back to 1 when the view has no picture area, which keeps the divisions in SourceToView
// defined.
double TPictureEditDialog::ScaleX() const {
    const QRect pic = sourceView_->PictureRect();
    return pic.width() > 0 ? double(SourcePicture().Width()) / pic.width() : 1;
}

double TPictureEditDialog::ScaleY() const {
    const QRect pic = sourceView_->PictureRect();
    return pic.height() > 0 ? double(SourcePicture().Height()) / pic.height() : 1;
}

TEdgeRect TPictureEditDialog::SelectionInSource() const {
    const QRect sel = sourceView_->Selection();
    const QRect pic = sourceView_->PictureRect();
    // Right and bottom are exclusive edges, left plus width; QRect::right() would be one less.
    const int dl = pic.left(), dt = pic.top(), dr = pic.left() + pic.width(), db = pic.top() + pic.height();
    // With the picture at 20, 400 wide and showing 800 source pixels, a frame from 10 to 220 is
    // clipped to 0..200 and becomes 0..400 in the source.
    const int left = std::max(0, sel.left() - dl);
    const int right = std::min(sel.left() + sel.width(), dr) - dl;
    const int top = std::max(0, sel.top() - dt);
    const int bottom = std::min(sel.top() + sel.height(), db) - dt;
    const double sx = ScaleX(), sy = ScaleY();
    auto at = [](int v, double s) { return int(std::lrint(v * s)); };
    return {at(left, sx), at(top, sy), at(right, sx), at(bottom, sy)};
}

// Rounds edges to whole view pixels, so a round trip can move them: at scale 2, source edge 401
// becomes 200 in the view and returns as 400.
QRect TPictureEditDialog::SourceToView(const TEdgeRect& r) const {
    const QRect pic = sourceView_->PictureRect();
    const double sx = ScaleX(), sy = ScaleY();
    const int left = pic.left() + int(std::lrint(r.Left / sx)), top = pic.top() + int(std::lrint(r.Top / sy));
    const int right = pic.left() + int(std::lrint(r.Right / sx));
    const int bottom = pic.top() + int(std::lrint(r.Bottom / sy));
    return QRect(left, top, right - left, bottom - top);
}

void TPictureEditDialog::SelectWholePicture() {
    sourceView_->SetSelection(sourceView_->PictureRect());
}

int TPictureEditDialog::SourceTurn() const {
    return task_ ? QuarterTurns(task_->SrcRotation) * 90 : 0;
}

// A quarter turn swaps the sides: a stored 1920 x 1080 picture turned by 90 is shown as 1080 x
// 1920, and swapping again gives the stored size.
QSize TPictureEditDialog::StoredSize() const {
    const TFastBitmap& shown = SourcePicture();
    return SourceTurn() % 180 != 0 ? QSize(shown.Height(), shown.Width())
                                   : QSize(shown.Width(), shown.Height());
}

TEdgeRect TPictureEditDialog::ShownFromStored(const TEdgeRect& r) const {
    return TurnedEdges(r, StoredSize().width(), StoredSize().height(), SourceTurn());
}

TEdgeRect TPictureEditDialog::StoredFromShown(const TEdgeRect& r) const {
    return UnturnedEdges(r, StoredSize().width(), StoredSize().height(), SourceTurn());
}

void TPictureEditDialog::MarkChanged() {
    changed_ = true;
    resetButton_->setEnabled(true);
}

void TPictureEditDialog::ShowResult(const TFastBitmap& result) {
    // The view keeps its own copy: the result is a scratch picture of the caller.
    resultView_->SetPicture(result.Image().copy());
}

// Leaves changed_ alone, so Cancel still asks after a reset that followed an edit.
void TPictureEditDialog::OnReset() {
    resetButton_->setEnabled(false);
    ResetValues();
    if (loaded_) {
        SelectWholePicture();
        Render();
    }
}

void TPictureEditDialog::OnOk() {
    playback_->Pause();
    // Without a loaded picture OK just closes, leaving the task untouched.
    if (task_ && loaded_) {
        StoreValues(*task_);
        host_.Tasks().NotifyChanged();
    }
    changed_ = false;
    accept();
}

void TPictureEditDialog::reject() {
    playback_->Pause();
    if (changed_ && loaded_) {
        if (ShowMessageDialog(QStringLiteral("Do you want to save changes?"), 1, this) ==
            TMessageDialog::ResultOK) {
            OnOk();
            // OnOk has already closed the dialog as accepted; going on would reject it as well.
            return;
        }
    }
    changed_ = false;
    TSkinForm::reject();
}

// QDialog's accept and reject both end here, which makes it the one place to rearm Activate for
// the next showing.
void TPictureEditDialog::done(int result) {
    playback_->Pause();
    active_ = false;
    TSkinForm::done(result);
}
