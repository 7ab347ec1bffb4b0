/*
 * Lets the user pick the section of a task's file to keep, by dragging two markers, stepping
 * pictures or typing times, with the host's player showing the picture. The section lives in
 * start_ and end_ (µs); SetSection derives the marker pixels from it, while a drag goes the other
 * way, from pixels to times, and ShowSection puts either result on the controls. The player
 * reports back through handlers set in ConnectPlayer, and open_, ended_ and playSection_ hold what
 * the dialog knows of the playback. The task is given its new section only in Save, and closing by
 * either button ends in done, which stops the player.
 */
#include "edit/TrimDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimSlider.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "controls/VideoPanel.h"
#include "core/AppHost.h"
#include "core/NumberText.h"
#include "core/ProbeText.h"
#include "core/SizeEstimate.h"
#include "core/Task.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "platform/WindowSystem.h"
#include "ravel/FFPlay.h"

namespace {

constexpr int kTrackLeft = 17;
constexpr int kTrackWidth = 866;
// Ten pixels left of the track, so that the right edge of a marker 10 wide stands on the track's
// beginning. The end marker points with its left edge instead: 17 + 866 = 883.
constexpr int kStartMin = 7;   // the start marker's left edge at time 0
constexpr int kEndMax = 883;   // the end marker's left edge at the duration
// Markers at the same time are 10 apart by their positions on the track, so 11 leaves one pixel
// between them.
constexpr int kMarkerGap = 11; // the markers' left edges at least this far apart
constexpr int kPlayedY = 481;
constexpr int kRangeY = 493;
// Limits the seeks of one frame step. At 25 pictures a second the steps double from 40 ms and stay
// at 10 s from the ninth on, so 51 of them reach about 440 s.
constexpr int kMaxSteps = 51;

// "hh:mm:ss.mmm"
QString PreciseTime(qint64 us) {
    // Cut to whole milliseconds, not rounded: 3661234567 µs gives 01:01:01.234. Negative times
    // show as zero.
    const qint64 ms = std::max<qint64>(0, us) / 1000;
    return QString::asprintf("%.2d:%.2d:%.2d.%.3d", int(ms / 3600000), int(ms / 60000 % 60),
                             int(ms / 1000 % 60), int(ms % 1000));
}

} // namespace

// Half of any duration is 433 pixels along the track, which puts the start marker at 440 and the
// end marker, in the function below, at 450. An unknown duration leaves the markers at their outer
// stops and avoids the division by zero.
int TTrimDialog::StartMarkerLeft(qint64 timeUs, qint64 durationUs) {
    if (durationUs <= 0)
        return kStartMin;
    return int(std::lround(timeUs / (double(durationUs) / kTrackWidth))) + kStartMin;
}

int TTrimDialog::EndMarkerLeft(qint64 timeUs, qint64 durationUs) {
    if (durationUs <= 0)
        return kEndMax;
    return int(std::lround(timeUs / (double(durationUs) / kTrackWidth))) + kTrackLeft;
}

// The order matters: SetSection and ShowPlayState write to the controls, so these must exist
// first, and ConnectPlayer stops whatever the player was doing before the dialog shows its own
// state. Opening the file waits for showEvent.
TTrimDialog::TTrimDialog(TAppHost& host, TTask& task, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_clip"), 900, 600, 11), host_(host), task_(task),
      player_(host.Player()), duration_(std::max<qint64>(0, task.DurationUs)), startLeft_(kStartMin),
      endLeft_(kEndMax) {
    setObjectName(QStringLiteral("trimDialog"));
    setWindowTitle(QStringLiteral("Trim"));
    setDragBand(33);
    CreateControls();
    ConnectPlayer();
    // The task's section, or all of it.
    if (task_.TrimOn)
        SetSection(task_.TrimStartUs, task_.TrimEndUs);
    else
        SetSection(0, duration_);
    ShowPlayState(false);
}

// The player belongs to the host, so the handlers that lead to this dialog are taken off it. It is
// stopped first, while the controls a last state report would touch still exist.
TTrimDialog::~TTrimDialog() {
    StopPlayer();
    player_.OnFileOpen = nullptr;
    player_.OnPosition = nullptr;
    player_.OnState = nullptr;
}

void TTrimDialog::CreateControls() {
    auto button = [this](const char* name, const QPixmap& picture, int x, int y, const QString& hint) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QLatin1String(name));
        b->setPicture(picture);
        b->move(x, y);
        b->setToolTip(hint);
        return b;
    };
    auto label = [this](const char* name, const QString& text, int x, int y, int w, bool bold) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(theme::UiFont(12, bold));
        l->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; }").arg(theme::Text.name()));
        l->setGeometry(x, y, w, 18);
        return l;
    };
    auto timeEdit = [this](const char* name, int x) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, 516, 112, 22);
        e->setAlignment(Qt::AlignCenter);
        e->setFont(theme::UiFont(12));
        e->setToolTip(QStringLiteral("hh:mm:ss.mmm"));
        return e;
    };

    AddCloseButton(QStringLiteral("TForm_clip.Close"), 870, 1);

    video_ = new TVideoPanel(this);
    video_->setObjectName(QStringLiteral("videoPanel"));
    video_->setGeometry(1, 33, 898, 411);
    // The panel can change its size before a file is open or after playback was stopped; there is
    // nothing to redraw then.
    connect(video_, &TVideoPanel::SurfaceGeometryChanged, this, [this] {
        if (open_)
            player_.RefreshDisplay();
    });

    elapsedLabel_ = label("elapsedLabel", QStringLiteral("00:00:00"), 18, 458, 60, true);
    label("slashLabel", QStringLiteral("/"), 78, 458, 8, true);
    totalLabel_ = label("totalLabel", FormatHms(duration_), 88, 458, 60, true);

    // The two speaker buttons share one place and exactly one is visible. ToggleMute swaps them.
    muteButton_ = button("muteButton", SpeakerButtonStrip(QSize(24, 20), false, false), 149, 455,
                         QStringLiteral("Mute"));
    unmuteButton_ = button("unmuteButton", SpeakerButtonStrip(QSize(24, 20), true, false), 149, 455,
                           QStringLiteral("Unmute"));
    unmuteButton_->hide();
    connect(muteButton_, &TGlimButton::OnClick, this, &TTrimDialog::ToggleMute);
    connect(unmuteButton_, &TGlimButton::OnClick, this, &TTrimDialog::ToggleMute);
    volumeBar_ = new TGlimSlider(this);
    volumeBar_->setObjectName(QStringLiteral("volumeBar"));
    volumeBar_->setMaximum(128);
    volumeBar_->setGeometry(176, 457, 70, 16);
    volumeBar_->setTrackHeight(3);
    volumeBar_->setToolTip(QStringLiteral("Volume"));
    // Only the user's own changes go to the player. SetVolume moves the slider itself, and
    // ConnectPlayer sets it when a file opens; neither is meant to come back here as a new volume.
    connect(volumeBar_, &TGlimSlider::OnChanged, this, [this](int value, bool byMouse) {
        if (byMouse)
            SetVolume(value);
    });

    startMarker_ = button("startMarker", SkinPicture(QStringLiteral("Edit.MarkerStart")), kStartMin, 488,
                          QStringLiteral("Start"));
    endMarker_ = button("endMarker", SkinPicture(QStringLiteral("Edit.MarkerEnd")), kEndMax, 488,
                        QStringLiteral("End"));
    // Without a skin picture a marker still gets a size that can be grabbed. Its width of 10 is
    // also what the track constants and paintEvent reckon with.
    for (TGlimButton* m : {startMarker_, endMarker_}) {
        if (m->Picture().isNull())
            m->resize(10, 14);
        m->setCursor(Qt::SizeHorCursor);
        const bool end = m == endMarker_;
        connect(m, &TGlimButton::OnMouseDown, this, [this, end](QMouseEvent* e) { OnMarkerDown(end, e); });
        connect(m, &TGlimButton::OnMouseMove, this, [this, end](QMouseEvent* e) { OnMarkerMove(end, e); });
        connect(m, &TGlimButton::OnMouseUp, this, [this, end](QMouseEvent*) { OnMarkerUp(end); });
    }

    playButton_ =
        button("playButton", SkinPicture(QStringLiteral("Edit.Play")), 14, 515, QStringLiteral("Play"));
    pauseButton_ =
        button("pauseButton", SkinPicture(QStringLiteral("Edit.Pause")), 14, 515, QStringLiteral("Pause"));
    stopButton_ =
        button("stopButton", SkinPicture(QStringLiteral("Edit.Stop")), 56, 515, QStringLiteral("Stop"));
    previousFrameButton_ = button("previousFrameButton", SkinPicture(QStringLiteral("Edit.Previous")), 100,
                                  515, QStringLiteral("Previous frame"));
    nextFrameButton_ = button("nextFrameButton", SkinPicture(QStringLiteral("Edit.Next")), 147, 515,
                              QStringLiteral("Next frame"));
    sectionButton_ = button("sectionButton", SkinPicture(QStringLiteral("Edit.Section")), 192, 515,
                            QStringLiteral("Play section"));
    connect(playButton_, &TGlimButton::OnClick, this, &TTrimDialog::Play);
    connect(pauseButton_, &TGlimButton::OnClick, this, &TTrimDialog::Pause);
    connect(stopButton_, &TGlimButton::OnClick, this, &TTrimDialog::Stop);
    connect(previousFrameButton_, &TGlimButton::OnClick, this, [this] { StepFrame(false); });
    connect(nextFrameButton_, &TGlimButton::OnClick, this, [this] { StepFrame(true); });
    connect(sectionButton_, &TGlimButton::OnClick, this, &TTrimDialog::PlaySection);

    label("startCaption", QStringLiteral("Start"), 262, 518, 40, false);
    startEdit_ = timeEdit("startEdit", 300);
    label("endCaption", QStringLiteral("End"), 428, 518, 30, false);
    endEdit_ = timeEdit("endEdit", 458);
    // Qt raises editingFinished on Return and also when the box loses the focus, so OnTimeTyped
    // has to cope with text nobody changed.
    connect(startEdit_, &QLineEdit::editingFinished, this, [this] { OnTimeTyped(false); });
    connect(endEdit_, &QLineEdit::editingFinished, this, [this] { OnTimeTyped(true); });
    label("lengthCaption", QStringLiteral("Length"), 628, 522, 50, false);
    lengthLabel_ = label("lengthLabel", FormatHms(duration_), 680, 522, 80, true);
    sizeLabel_ = label("sizeLabel", QString(), 262, 548, 300, false);

    resetButton_ = button("resetButton", CaptionButtonStrip(QSize(80, 23), QStringLiteral("Reset"), false),
                          800, 517, QStringLiteral("Keep the whole file"));
    resetButton_->setEnabled(false);
    connect(resetButton_, &TGlimButton::OnClick, this, &TTrimDialog::Reset);

    QPixmap ok = SkinPicture(QStringLiteral("TForm_clip.OK_BUTTON"));
    QPixmap cancel = SkinPicture(QStringLiteral("TForm_clip.CANCEL_BUTTON"));
    okButton_ =
        button("okButton", ok.isNull() ? CaptionButtonStrip(QSize(80, 23), QStringLiteral("OK"), true) : ok,
               708, 568, QString());
    cancelButton_ =
        button("cancelButton",
               cancel.isNull() ? CaptionButtonStrip(QSize(80, 23), QStringLiteral("Cancel"), false) : cancel,
               797, 568, QString());
    connect(okButton_, &TGlimButton::OnClick, this, &TTrimDialog::Save);
    connect(cancelButton_, &TGlimButton::OnClick, this, &TTrimDialog::reject);
}

// Takes the player over from its previous use: stops it, removes the video hook and sets the
// dialog's handlers. They hold a QPointer, so a report that comes after the dialog has gone does
// nothing.
void TTrimDialog::ConnectPlayer() {
    player_.Stop(true);
    player_.OnVideoHook = nullptr;
    player_.VideoHook = false;
    QPointer<TTrimDialog> self(this);
    player_.OnFileOpen = [self](ravel::TCustomPlayer& p, std::int64_t duration, int, int, int&, int&) {
        if (!self)
            return;
        // The played bar is measured against the duration the player found, which may differ from
        // the task's; the markers keep using duration_.
        self->fileDuration_ = duration > 0 ? duration : self->duration_;
        self->playedWidth_ = 0;
        self->volumeBar_->setValue(p.AudioVolume());
        self->update();
    };
    player_.OnPosition = [self](ravel::TCustomPlayer&, std::int64_t pts) {
        if (self)
            self->OnPosition(pts);
    };
    player_.OnState = [self](ravel::TCustomPlayer&, ravel::TPlayState state) {
        if (!self)
            return;
        // The end of the file leaves open_ set, so Play can seek back to the beginning without
        // opening again. A stop clears open_, but only if the player still says it is stopped when
        // the report is handled.
        if (state == ravel::psEnd) {
            self->ended_ = true;
            self->ShowPlayState(false);
        } else if (state == ravel::psStop && self->player_.PlayState() == ravel::psStop) {
            self->open_ = false;
            self->ShowPlayState(false);
        }
    };
}

void TTrimDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // A dialog hidden and shown again gets another showEvent; the source is opened on the first
    // alone.
    if (!shownOnce_) {
        shownOnce_ = true;
        // Once the window is on the screen: the player draws into it.
        QTimer::singleShot(0, this, &TTrimDialog::OpenSource);
    }
}

// Opens the task's source in the video panel and shows the start of the section. Play calls it too
// when nothing is open, so it may run again after a failure; open_ tells the caller whether it
// worked.
void TTrimDialog::OpenSource() {
    if (open_ || !isVisible())
        return;
    const bool native = TVideoPanel::NativeDrawing();
    player_.VideoDriver = native ? ravel::vdDefault : ravel::vdDummy;
    player_.DisableVideo = false;
    player_.DisableDisplay = false;
    player_.AudioHook = false;
    player_.ScreenWidth = 0;
    player_.ScreenHeight = 0;
    // The player draws into this window, so the surface is shown and the window system brought up
    // to date before its handle goes to Open.
    const std::uintptr_t window = video_->ShowSurface();
    platform::SyncWindowSystem();
    const bool dvd = host_.Tasks().DvdMode;
    const std::string url = source_.Url(task_, dvd);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = player_.Open(url, window, true);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        // For a DVD the reason may lie in building the address rather than in the player, so that
        // error is shown first when there is one.
        const std::string why = dvd && !source_.DvdError().empty() ? source_.DvdError() : player_.LastError();
        video_->HideSurface();
        ShowMessageDialog(QStringLiteral("The file cannot be played.\r") + QString::fromStdString(why), 0,
                          this);
        return;
    }
    open_ = true;
    ended_ = false;
    SelectTaskStreams(player_, task_, dvd);
    // Where the section starts, unless that is the beginning.
    if (start_ > 0)
        SeekPaused(start_);
    SetVolume(player_.AudioVolume());
    ShowPlayState(false);
}

void TTrimDialog::StopPlayer() {
    player_.Stop(true);
    open_ = false;
}

// ended_ is asked separately because a player that ran to the end has not necessarily been paused.
bool TTrimDialog::Playing() const {
    return open_ && !player_.IsPaused() && !ended_;
}

// The caller says whether it plays; the player is not asked. Stop stays available while paused as
// long as the position is past the beginning.
void TTrimDialog::ShowPlayState(bool playing) {
    playButton_->setVisible(!playing);
    pauseButton_->setVisible(playing);
    stopButton_->setEnabled(open_ && (playing || player_.CurrentPosition() > 0));
}

void TTrimDialog::Play() {
    // Plain playing runs on past the end marker, so a section play begun earlier is cancelled
    // here.
    playSection_ = false;
    if (!open_) {
        OpenSource();
        if (!open_)
            return;
    }
    if (ended_) {
        ended_ = false;
        player_.Seek(0, true, 0);
    }
    player_.Resume();
    ShowPlayState(true);
}

void TTrimDialog::Pause() {
    if (!open_)
        return;
    player_.Pause();
    ShowPlayState(false);
}

void TTrimDialog::Stop() {
    // Paused first, then back to the start: nothing plays on the way.
    playSection_ = false;
    if (open_) {
        player_.Pause();
        SeekPaused(0);
    }
    playedWidth_ = 0;
    elapsedLabel_->setText(FormatHms(0));
    update();
    ShowPlayState(false);
    // Set once more by hand: the seek to 0 may land on a picture a little later, and ShowPlayState
    // would then leave the button enabled.
    stopButton_->setEnabled(false);
}

// Pauses, seeks and returns the time of the picture reached, within 0 and the duration, for the
// callers to put a marker on. Without an open file the time comes back unchanged, so the markers
// work without a picture.
qint64 TTrimDialog::SeekPaused(qint64 timeUs) {
    if (!open_)
        return timeUs;
    if (Playing())
        player_.Pause();
    ended_ = false;
    player_.Seek(0, true, std::clamp<qint64>(timeUs, 0, duration_));
    // The missing timestamp is tested before the clamp, which would otherwise turn it into one of
    // the bounds and move the marker there.
    const qint64 reached = player_.CurrentPosition();
    return reached == ravel::kNoTimestamp ? timeUs : std::clamp<qint64>(reached, 0, duration_);
}

// Moves the marker last dragged, typed or stepped (endActive_) to the next or previous picture the
// player can reach, and leaves the playback paused there.
void TTrimDialog::StepFrame(bool forward) {
    if (!open_ || duration_ <= 0)
        return;
    playSection_ = false;
    const bool wasPlaying = Playing();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qint64 t = endActive_ ? end_ : start_;
    auto position = [&] {
        const qint64 p = player_.CurrentPosition();
        return p == ravel::kNoTimestamp ? t : p;
    };
    // The search compares against the picture at the marker, so the player is brought there first
    // if it plays or stands elsewhere.
    if (wasPlaying || position() != t)
        SeekPaused(t);
    const qint64 p0 = position();
    // One picture at a time, growing: seeks land on the pictures the source can start from,
    // which may be many frames apart.
    const qint64 frame = task_.SrcFrameRate > 0 ? std::llround(1000000.0 / task_.SrcFrameRate) : 40000;
    qint64 step = frame;
    // Ends when the picture shown has really changed. If seeks land on pictures a second apart,
    // the one at or before the time asked for, a step forward from 10 s asks for 10.04, 10.12,
    // 10.28, 10.60 and 11.24 s; the last shows the picture at 11 s, and the marker goes there
    // rather than to 11.24.
    for (int i = 0; i < kMaxSteps; ++i) {
        const qint64 p = position();
        if (forward ? p > p0 : p < p0)
            break;
        const qint64 next = std::clamp<qint64>(forward ? t + step : t - step, 0, duration_);
        if (next == t)
            break; // at an end of the file
        t = next;
        SeekPaused(t);
        step = std::min<qint64>(step * 2, 10000000);
    }
    const qint64 reached = std::clamp<qint64>(position(), 0, duration_);
    QApplication::restoreOverrideCursor();
    changed_ = true;
    resetButton_->setEnabled(true);
    // The end marker stops at the start, but a start stepped past the end takes the end along.
    if (endActive_)
        SetSection(start_, std::max(reached, start_));
    else
        SetSection(reached, std::max(end_, reached));
    ShowPlayState(false);
}

void TTrimDialog::PlaySection() {
    if (!open_)
        return;
    // The seek comes before playSection_ is set: a position past the end marker reported on the
    // way would otherwise clear the flag and pause at once.
    SeekPaused(start_);
    player_.Resume();
    ShowPlayState(true);
    // The position handler pauses past the end marker.
    playSection_ = true;
}

void TTrimDialog::Reset() {
    // Nothing is written until OK: Cancel keeps the task's section as it was.
    changed_ = true;
    SetSection(0, duration_);
}

void TTrimDialog::Save() {
    task_.TrimStartUs = start_;
    task_.TrimEndUs = end_;
    // A section covering the whole file counts as no trimming. With 60000000 µs, 0 to 60000000
    // turns it off and 0 to 59960000 turns it on.
    task_.TrimOn = start_ != 0 || end_ != task_.DurationUs;
    task_.OutSizeText =
        EstimateTaskSize(task_, end_ - start_, task_.Out.Audio_Bitrate, task_.Out.Video_Bitrate,
                         task_.Out.VideoEncoder, host_.Tasks().DvdMode);
    task_.ProgressText = QStringLiteral("Ready");
    host_.Tasks().NotifyChanged();
    done(Accepted);
}

// Closing without OK asks about changes first. Agreeing is the same as pressing OK, and any other
// answer drops them.
void TTrimDialog::reject() {
    if (changed_ && ShowMessageDialog(QStringLiteral("Do you want to save changes?"), 1, this) ==
                        TMessageDialog::ResultOK) {
        // Save has already closed the dialog through done, hence the return before the second
        // done.
        Save();
        return;
    }
    done(Rejected);
}

void TTrimDialog::done(int result) {
    // The player's native window must outlive the playback.
    StopPlayer();
    video_->HideSurface();
    TSkinForm::done(result);
}

void TTrimDialog::OnPosition(qint64 ptsUs) {
    if (!open_)
        return;
    const qint64 whole = fileDuration_ > 0 ? fileDuration_ : duration_;
    const qint64 pts = std::clamp<qint64>(ptsUs, 0, std::max<qint64>(whole, 0));
    // 30 s of a 60 s file fill 433 of the 866 pixels.
    playedWidth_ = whole > 0 ? int(std::lround(double(pts) / whole * kTrackWidth)) : 0;
    elapsedLabel_->setText(FormatHms(pts));
    // Positions arrive throughout playback, so only the strip of the played bar is repainted.
    update(QRect(kTrackLeft, kPlayedY, kTrackWidth, 4));
    // Compared before clamping: with the end marker at the file's end, a clamped time could never
    // be past it.
    if (playSection_ && ptsUs > end_) {
        playSection_ = false;
        Pause();
    }
}

void TTrimDialog::OnMarkerDown(bool, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    dragging_ = true;
    // Kept in screen coordinates, because the marker moves under the mouse and positions relative
    // to it would shift along.
    dragX_ = int(event->globalPosition().x());
}

void TTrimDialog::OnMarkerMove(bool end, QMouseEvent* event) {
    if (!dragging_ || duration_ <= 0)
        return;
    const int x = int(event->globalPosition().x());
    const int dx = x - dragX_;
    dragX_ = x;
    if (dx == 0)
        return;
    changed_ = true;
    resetButton_->setEnabled(true);
    playedBarShown_ = false;
    if (end) {
        // std::clamp needs its lower bound not above the upper one, which the inner min and, for
        // the start marker, max ensure.
        endLeft_ = std::clamp(endLeft_ + dx, std::min(startLeft_ + kMarkerGap, kEndMax), kEndMax);
        // At its right stop the end takes the duration itself, free of rounding, so that Save can
        // recognise the whole file.
        end_ = endLeft_ >= kEndMax ? duration_
                                   : std::llround((endLeft_ - kTrackLeft) * double(duration_) / kTrackWidth);
        end_ = std::max(end_, start_);
    } else {
        startLeft_ = std::clamp(startLeft_ + dx, kStartMin, std::max(endLeft_ - kMarkerGap, kStartMin));
        // The inverse of StartMarkerLeft: pixel 440 of a 100 s file is 433 / 866 of it, 50 s. In a
        // two-hour file one pixel is about 8.3 s, which is why stepping and typing exist beside
        // the drag.
        start_ = std::llround((startLeft_ - kStartMin) * double(duration_) / kTrackWidth);
        start_ = std::min(start_, end_);
    }
    ShowSection();
}

void TTrimDialog::OnMarkerUp(bool end) {
    if (!dragging_)
        return;
    dragging_ = false;
    playedBarShown_ = true;
    // The marker released last is the one StepFrame moves.
    endActive_ = end;
    // Asked before SeekPaused, which pauses the player; a playback that was running goes on
    // afterwards from the marker.
    const bool wasPlaying = Playing();
    // The marker takes the time of the picture the player shows there.
    const qint64 reached = SeekPaused(end ? end_ : start_);
    if (end)
        SetSection(start_, std::max(reached, start_));
    else
        SetSection(std::min(reached, end_), end_);
    if (wasPlaying) {
        player_.Resume();
        ShowPlayState(true);
    }
}

void TTrimDialog::OnTimeTyped(bool end) {
    QLineEdit* edit = end ? endEdit_ : startEdit_;
    const qint64 typed = ParseTimeUs(edit->text());
    const qint64 current = end ? end_ : start_;
    if (typed < 0 || typed == current) {
        ShowSection(); // unreadable or unchanged: the box shows the section again
        return;
    }
    changed_ = true;
    resetButton_->setEnabled(true);
    endActive_ = end;
    // A typed time cannot pass the other marker: with the start at 5 s, an end of 3 s becomes 5 s.
    if (end)
        SetSection(start_, std::clamp<qint64>(typed, start_, duration_));
    else
        SetSection(std::clamp<qint64>(typed, 0, end_), end_);
    // The picture at the typed time; the time itself stays as typed.
    SeekPaused(end ? end_ : start_);
    ShowPlayState(false);
}

void TTrimDialog::SetSection(qint64 startUs, qint64 endUs) {
    // The end is limited first and the start then against it, which keeps 0 <= start_ <= end_ <=
    // duration_ for any input. A stored section of 70 to 90 s on a 60 s file becomes 60 to 60 s.
    end_ = std::clamp<qint64>(endUs, 0, duration_);
    start_ = std::clamp<qint64>(startUs, 0, end_);
    startLeft_ = StartMarkerLeft(start_, duration_);
    // Only the drawing is spread apart, the times stay. A section of 50 to 50 s in 100 s puts the
    // markers at 440 and 450, and the second moves to 451. At the very end they come to 873 and
    // 884 and are drawn at 872 and 883.
    endLeft_ = std::max(EndMarkerLeft(end_, duration_), startLeft_ + kMarkerGap);
    if (endLeft_ > kEndMax) { // a section too short to draw apart: the start marker gives way
        endLeft_ = kEndMax;
        startLeft_ = std::min(startLeft_, kEndMax - kMarkerGap);
    }
    ShowSection();
}

void TTrimDialog::ShowSection() {
    startMarker_->move(startLeft_, startMarker_->y());
    endMarker_->move(endLeft_, endMarker_->y());
    // A box with the focus is left alone so that a half-typed time is not overwritten.
    if (!startEdit_->hasFocus())
        startEdit_->setText(PreciseTime(start_));
    if (!endEdit_->hasFocus())
        endEdit_->setText(PreciseTime(end_));
    lengthLabel_->setText(FormatHms(end_ - start_));
    sizeLabel_->setText(QStringLiteral("Output size: ") +
                        EstimateTaskSize(task_, end_ - start_, task_.Out.Audio_Bitrate,
                                         task_.Out.Video_Bitrate, task_.Out.VideoEncoder,
                                         host_.Tasks().DvdMode));
    // This strip covers both the played bar and the range track below it, so a drag also makes the
    // played bar vanish and return.
    update(QRect(0, kPlayedY - 2, width(), 20));
}

// Sets the player and the slider together, so that both hold the same value after clamping.
void TTrimDialog::SetVolume(int volume) {
    volume = std::clamp(volume, 0, 128);
    player_.SetAudioVolume(volume);
    volumeBar_->setValue(volume);
}

void TTrimDialog::ToggleMute() {
    const bool mute = !player_.Mute;
    player_.Mute = mute;
    muteButton_->setVisible(!mute);
    unmuteButton_->setVisible(mute);
}

void TTrimDialog::paintEvent(QPaintEvent* event) {
    TSkinForm::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The track, the played part above it, and the section between the markers.
    p.setBrush(theme::Subtle);
    p.drawRoundedRect(QRectF(kTrackLeft, kPlayedY, kTrackWidth, 4), 2, 2);
    if (playedBarShown_ && playedWidth_ > 0) {
        p.setBrush(theme::TextDim);
        p.drawRoundedRect(QRectF(kTrackLeft, kPlayedY, std::min(playedWidth_, kTrackWidth), 4), 2, 2);
    }
    p.setBrush(theme::Border);
    p.drawRect(QRectF(kTrackLeft, kRangeY - 1, kTrackWidth, 3));
    // From the right edge of the start marker to the left edge of the end marker. For the whole
    // file that is 17 to 883, the full track.
    const int from = startLeft_ + 10;
    p.setBrush(theme::Accent);
    p.drawRect(QRectF(from, kRangeY - 1, std::max(0, endLeft_ - from), 3));
}
