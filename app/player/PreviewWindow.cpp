/*
 * Runs playback of one task at a time through a player that the window borrows. Buttons, menu,
 * keys and clicks on the picture end in the same few methods, and OpenItem is where a playback
 * starts. The player answers through handlers set in ConnectPlayer: positions move the seek bar,
 * state changes swap the play and pause buttons, and a video hook draws cues or hands over frames.
 * The flags open_, opening_, quiet_ and fullScreen_ tie these paths together. SetPreviewList has
 * to come before Play, and the player is stopped before its surface is hidden.
 */
#include "player/PreviewWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSizeGrip>
#include <algorithm>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimSlider.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "controls/VideoPanel.h"
#include "core/ProbeText.h"
#include "dialogs/MessageDialog.h"
#include "platform/WindowSystem.h"
#include "ravel/FFPlay.h"

namespace {

constexpr int kTitleHeight = 21;
constexpr int kTransportHeight = 51;
constexpr int kSeekHeight = 25;
constexpr int kFullScreenSeekHeight = 36;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 320;
// The seek bar counts thousandths of the item's length, not time. For a two-hour item one step is
// 7.2 seconds, so the keys, which move by 5 seconds, go through SeekTo with exact microseconds
// instead of through the bar.
constexpr int kSeekMaximum = 1000;
constexpr qint64 kKeySeekUs = 5000000;
// Volume runs from 0 to 128, so sixteen key presses lead from silence to full.
constexpr int kVolumeStep = 8;

const QColor kChrome(0x1d, 0x21, 0x29);
const QColor kChromeEdge(0x2c, 0x32, 0x3d);
const QColor kLabelText(0x9a, 0xa1, 0xad);

// A dim play mark, shown while nothing plays.
QPixmap IdlePicture() {
    // The pixmap takes its pixel size from the scaled buffer and is then given the same picture
    // scale as its ratio, so the drawing below can keep to units of a 72 by 72 square. The circle
    // leaves 4 units on each side, room for the 1.5 units the 3-wide pen draws outside it.
    QPixmap pm(ScaledBuffer(72, 72).size());
    pm.setDevicePixelRatio(PictureScale());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3a, 0x41, 0x50), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(4, 4, 64, 64));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x41, 0x50));
    p.drawPolygon(QPolygonF({QPointF(29, 22), QPointF(52, 36), QPointF(29, 50)}));
    return pm;
}

// Gives an empty image for an empty frame or one that isn't 32 bits per pixel.
QImage ImageOf(ravel::TEngineBitmap& frame) {
    if (frame.Empty() || frame.BitsPerPixel != 32)
        return {};
    // This QImage wraps the frame's own pixels and doesn't copy them, so it's valid only as long
    // as the frame is. Whoever keeps the image longer must call copy() first, as the video hook
    // does.
    return QImage(frame.Pixels.data(), frame.Width, frame.Height, frame.Stride, QImage::Format_RGB32);
}

} // namespace

// The order of the calls matters. The player's handlers touch the bars and ShowPlayState touches
// both buttons and menu actions, so the controls and the menu have to exist before either runs.
TPreviewWindow::TPreviewWindow(ravel::TFFPlayer& player, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_play"), 689, 473), player_(player) {
    setObjectName(QStringLiteral("previewWindow"));
    setWindowTitle(QStringLiteral("Play"));
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setDragBand(kTitleHeight);
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(500);
    connect(&quietTimer_, &QTimer::timeout, this, [this] { quiet_ = false; });
    CreateControls();
    CreateMenu();
    ConnectPlayer();
    ShowPlayState(false);
    Layout();
}

// The player lives on after this window. The playback ends first, then the handlers are taken
// away, because the video hook holds a plain pointer to this window and would otherwise be left
// with a dangling one.
TPreviewWindow::~TPreviewWindow() {
    StopPlayer();
    player_.OnFileOpen = nullptr;
    player_.OnPosition = nullptr;
    player_.OnState = nullptr;
    player_.OnVideoHook = nullptr;
    player_.VideoHook = false;
}

void TPreviewWindow::CreateControls() {
    auto button = [](QWidget* parent, const char* name, const QString& picture, const QString& hint) {
        auto* b = new TGlimButton(parent);
        b->setObjectName(QLatin1String(name));
        if (!picture.isEmpty())
            b->setPicture(SkinPicture(picture));
        // Without a skin picture the button still has to be usable, so it gets a fixed size and
        // the first letter of its hint: "Stop" shows as "S".
        if (b->Picture().isNull()) {
            b->resize(29, 25);
            b->setMYText(hint.left(1));
            b->setMYTextColor(kLabelText);
        }
        b->setToolTip(hint);
        return b;
    };
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(theme::UiFont(11));
        l->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; }").arg(kLabelText.name()));
        return l;
    };

    video_ = new TVideoPanel(this);
    video_->setObjectName(QStringLiteral("videoPanel"));
    video_->setIdlePicture(IdlePicture());
    // The player draws into the panel's surface, so it's told to draw again when that surface
    // moves or changes size. While nothing is open there is nothing to refresh.
    connect(video_, &TVideoPanel::SurfaceGeometryChanged, this, [this] {
        if (open_)
            player_.RefreshDisplay();
    });
    connect(video_, &TVideoPanel::OnClick, this, &TPreviewWindow::OnVideoClicked);
    connect(video_, &TVideoPanel::OnDblClick, this, &TPreviewWindow::OnVideoDoubleClicked);
    connect(video_, &TVideoPanel::OnMouseMove, this, &TPreviewWindow::OnVideoMouseMove);

    // Native, so that in full screen it shows over the player's native window.
    seekStrip_ = new QWidget(this);
    seekStrip_->setObjectName(QStringLiteral("seekStrip"));
    seekStrip_->setAttribute(Qt::WA_NativeWindow);
    // Keeps Qt from turning the strip's parents into native windows too, which WA_NativeWindow
    // would otherwise bring about.
    seekStrip_->setAttribute(Qt::WA_DontCreateNativeAncestors);
    seekStrip_->setAutoFillBackground(true);
    QPalette stripPalette = seekStrip_->palette();
    stripPalette.setColor(QPalette::Window, kChrome);
    seekStrip_->setPalette(stripPalette);
    seekBar_ = new TGlimSlider(seekStrip_);
    seekBar_->setObjectName(QStringLiteral("seekBar"));
    seekBar_->setMaximum(kSeekMaximum);
    seekBar_->setColors(QColor(0x3a, 0x41, 0x50), theme::Accent, Qt::white);
    connect(seekBar_, &TGlimSlider::OnPressed, this, &TPreviewWindow::OnSeekPressed);
    connect(seekBar_, &TGlimSlider::OnChanged, this, &TPreviewWindow::OnSeekChanged);
    connect(seekBar_, &TGlimSlider::OnReleased, this, &TPreviewWindow::OnSeekReleased);

    closeButton_ = button(this, "closeButton", QStringLiteral("TForm_play.Close"), QStringLiteral("Close"));
    maximizeButton_ =
        button(this, "maximizeButton", QStringLiteral("TForm_play.Maximize"), QStringLiteral("Maximize"));
    restoreButton_ =
        button(this, "restoreButton", QStringLiteral("TForm_play.Restore"), QStringLiteral("Restore"));
    restoreButton_->hide();
    connect(closeButton_, &TGlimButton::OnClick, this, &QDialog::reject);
    connect(maximizeButton_, &TGlimButton::OnClick, this, [this] { SetMaximized(true); });
    connect(restoreButton_, &TGlimButton::OnClick, this, [this] { SetMaximized(false); });

    stopButton_ = button(this, "stopButton", QStringLiteral("Player.Stop"), QStringLiteral("Stop"));
    previousButton_ =
        button(this, "previousButton", QStringLiteral("Player.Previous"), QStringLiteral("Previous"));
    playButton_ = button(this, "playButton", QStringLiteral("Player.Play"), QStringLiteral("Play"));
    pauseButton_ = button(this, "pauseButton", QStringLiteral("Player.Pause"), QStringLiteral("Pause"));
    nextButton_ = button(this, "nextButton", QStringLiteral("Player.Next"), QStringLiteral("Next"));
    connect(stopButton_, &TGlimButton::OnClick, this, &TPreviewWindow::Stop);
    connect(previousButton_, &TGlimButton::OnClick, this, &TPreviewWindow::Previous);
    connect(playButton_, &TGlimButton::OnClick, this, &TPreviewWindow::Play);
    connect(pauseButton_, &TGlimButton::OnClick, this, &TPreviewWindow::Pause);
    connect(nextButton_, &TGlimButton::OnClick, this, &TPreviewWindow::Next);

    muteButton_ = button(this, "muteButton", QStringLiteral("Player.Volume"), QStringLiteral("Mute"));
    unmuteButton_ = button(this, "unmuteButton", QString(), QStringLiteral("Unmute"));
    // The button was made without a picture and so carries the fallback letter "U". The letter is
    // cleared before the drawn speaker strip is set, or both would show.
    unmuteButton_->setMYText(QString());
    unmuteButton_->setPicture(SpeakerButtonStrip(QSize(29, 25), true, true));
    unmuteButton_->hide();
    connect(muteButton_, &TGlimButton::OnClick, this, &TPreviewWindow::ToggleMute);
    connect(unmuteButton_, &TGlimButton::OnClick, this, &TPreviewWindow::ToggleMute);
    volumeBar_ = new TGlimSlider(this);
    volumeBar_->setObjectName(QStringLiteral("volumeBar"));
    volumeBar_->setMaximum(128);
    volumeBar_->setColors(QColor(0x3a, 0x41, 0x50), QColor(0xc8, 0xcd, 0xd6), Qt::white);
    volumeBar_->setTrackHeight(3);
    volumeBar_->setToolTip(QStringLiteral("Volume"));
    // Changes not flagged as coming from the mouse stop here. SetVolume sets this bar itself, and
    // without the test such a change could lead back into SetVolume.
    connect(volumeBar_, &TGlimSlider::OnChanged, this, [this](int value, bool byMouse) {
        if (byMouse)
            SetVolume(value);
    });
    fullScreenButton_ =
        button(this, "fullScreenButton", QStringLiteral("Player.Fullscreen"), QStringLiteral("Full screen"));
    connect(fullScreenButton_, &TGlimButton::OnClick, this, &TPreviewWindow::ToggleFullScreen);

    elapsedLabel_ = label("elapsedLabel", QStringLiteral("00:00:00"));
    slashLabel_ = label("slashLabel", QStringLiteral("/"));
    totalLabel_ = label("totalLabel", QStringLiteral("00:00:00"));

    sizeGrip_ = new QSizeGrip(this);
    sizeGrip_->setObjectName(QStringLiteral("sizeGrip"));
}

void TPreviewWindow::CreateMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("previewMenu"));
    playAction_ = menu_->addAction(QStringLiteral("Play"), this, &TPreviewWindow::Play);
    pauseAction_ = menu_->addAction(QStringLiteral("Pause"), this, &TPreviewWindow::Pause);
    stopAction_ = menu_->addAction(QStringLiteral("Stop"), this, &TPreviewWindow::Stop);
    fullScreenAction_ =
        menu_->addAction(QStringLiteral("Full screen"), this, &TPreviewWindow::ToggleFullScreen);
    exitFullScreenAction_ =
        menu_->addAction(QStringLiteral("Exit full screen"), this, &TPreviewWindow::ToggleFullScreen);
    playAction_->setObjectName(QStringLiteral("playAction"));
    pauseAction_->setObjectName(QStringLiteral("pauseAction"));
    stopAction_->setObjectName(QStringLiteral("stopAction"));
    fullScreenAction_->setObjectName(QStringLiteral("fullScreenAction"));
    exitFullScreenAction_->setObjectName(QStringLiteral("exitFullScreenAction"));
}

void TPreviewWindow::ConnectPlayer() {
    // Another window may have left a playback running; its handlers go with it.
    player_.Stop(true);
    // The handlers hold a guarded pointer, which turns null once the window is destroyed, and they
    // check it before touching a control.
    QPointer<TPreviewWindow> self(this);
    player_.OnFileOpen = [self](ravel::TCustomPlayer& p, std::int64_t, int, int, int&, int&) {
        if (!self)
            return;
        self->seekBar_->setValue(0);
        self->volumeBar_->setValue(p.AudioVolume());
    };
    player_.OnPosition = [self](ravel::TCustomPlayer&, std::int64_t pts) {
        if (self)
            self->OnPosition(pts);
    };
    // Ignored while OpenItem runs, since OpenItem stops the old playback itself and shows the
    // result when it is done. At the end of the item open_ stays true but Playing() turns false;
    // as the player isn't paused then, the next Play falls through to OpenItem and starts from the
    // beginning. For a stop, the player's present state is asked as well, so a late report about
    // an earlier playback can't close the one that followed it.
    player_.OnState = [self](ravel::TCustomPlayer&, ravel::TPlayState state) {
        if (!self || self->opening_)
            return;
        if (state == ravel::psEnd) {
            self->ShowPlayState(false);
        } else if (state == ravel::psStop && self->player_.PlayState() == ravel::psStop) {
            // Ended by itself (a read error) or by Stop: Play opens the item again.
            self->open_ = false;
            self->ShowPlayState(false);
        }
    };
    // The video thread. The window outlives every playback it starts.
    player_.OnVideoHook = [this](ravel::TCustomPlayer&, ravel::TEngineBitmap& frame, std::int64_t pts,
                                 bool& update) {
        // The flag stays false unless DrawSubtitles reports that it changed the picture. Cues also
        // need a task in hookTask_ and a frame with a known time, since they're looked up by that
        // time.
        update = false;
        if (const TTask* task = hookTask_.load(); task && DrawSubtitles && pts != ravel::kNoTimestamp)
            update = DrawSubtitles(frame, *task, pts);
        if (!TVideoPanel::NativeDrawing()) {
            // The copy is needed because the frame's pixels belong to the player, while the queued
            // call runs later on the panel's thread. Using the panel as the call's context also
            // drops the call if the panel is gone by then.
            const QImage shown = ImageOf(frame).copy();
            QMetaObject::invokeMethod(
                video_, [panel = video_, shown] { panel->SetFrame(shown); }, Qt::QueuedConnection);
        }
    };
}

// Keeps a pointer to the caller's list, not a copy, so the list must outlive its use here. Nothing
// starts playing yet; Play does that. Layout runs again because the new item decides whether there
// is a seek bar, and the repaint brings the new title.
void TPreviewWindow::SetPreviewList(TTaskList& items, int index, bool dvdMode) {
    StopPlayer();
    items_ = &items;
    index_ = index;
    dvdMode_ = dvdMode;
    totalLabel_->setText(FormatHms(DurationUs()));
    elapsedLabel_->setText(FormatHms(0));
    seekBar_->setValue(0);
    Layout();
    update();
}

// Null when no list is set or the index lies outside it. The task still belongs to the list.
TTask* TPreviewWindow::Item() const {
    if (!items_ || index_ < 0 || index_ >= int(items_->size()))
        return nullptr;
    return (*items_)[size_t(index_)].get();
}

qint64 TPreviewWindow::DurationUs() const {
    const TTask* task = Item();
    return task ? task->DurationUs : 0;
}

bool TPreviewWindow::HasSeekBar() const {
    // A DVD title is read as one stream whose length the demuxer only estimates.
    return !dvdMode_ && DurationUs() > 1; // 1: a length the probe could not tell
}

// The index isn't checked here, so callers must keep it within a list that is set. An item that is
// downloading, done or merged is refused; otherwise a DVD title needs its information and a file
// needs a source path.
bool TPreviewWindow::Previewable(int index) const {
    const TTask& t = *(*items_)[size_t(index)];
    if (t.Downloading || t.Done || t.Merged)
        return false;
    return dvdMode_ ? t.DvdInfoOk : !t.SourcePath.isEmpty();
}

bool TPreviewWindow::Playing() const {
    return open_ && !player_.IsPaused() && player_.PlayState() != ravel::psEnd;
}

// While opening_ is set a second Play is dropped, so a click that arrives during an open can't
// start another one inside it. A paused playback resumes in place; in the other cases the item is
// opened anew.
void TPreviewWindow::Play() {
    if (!Item() || opening_)
        return;
    if (open_ && player_.IsPaused()) {
        player_.Resume();
        ShowPlayState(true);
        return;
    }
    OpenItem();
}

void TPreviewWindow::Pause() {
    if (!open_)
        return;
    player_.Pause();
    ShowPlayState(false);
}

void TPreviewWindow::Stop() {
    StopPlayer();
    video_->HideSurface();
    video_->ClearFrame();
    seekBar_->setValue(0);
    elapsedLabel_->setText(FormatHms(0));
    ShowPlayState(false);
}

// The task pointer is cleared after the stop, in keeping with the rule that it changes only while
// nothing plays. The surface and the controls are left alone: Stop resets those, while OpenItem
// and MoveTo go on to set them for the next playback.
void TPreviewWindow::StopPlayer() {
    player_.Stop(true);
    open_ = false;
    hookTask_ = nullptr;
}

bool TPreviewWindow::OpenItem() {
    TTask* task = Item();
    if (!task)
        return false;
    // Set before the old playback is stopped, so that the state events of that stop don't reset
    // the buttons.
    opening_ = true;
    StopPlayer();
    const bool native = TVideoPanel::NativeDrawing();
    const bool drawCues = DrawSubtitles && DrawsTaskCues(*task, dvdMode_);
    // This has to follow StopPlayer, which clears the pointer. The hook is then switched on if
    // there are cues to draw or if the frames have to reach the panel through it; a native surface
    // without cues plays with the hook off.
    hookTask_ = drawCues ? task : nullptr;
    player_.VideoHook = drawCues || !native;
    player_.SetHookBitsPerPixel(32);
    // Without native windows the pictures come through the hook; SDL draws nowhere.
    player_.VideoDriver = native ? ravel::vdDefault : ravel::vdDummy;
    player_.DisableVideo = false;
    player_.DisableDisplay = false;
    player_.AudioHook = false;
    player_.ScreenWidth = 0;
    player_.ScreenHeight = 0;
    video_->ClearFrame();
    const std::uintptr_t window = video_->ShowSurface();
    // SDL talks to the X server over a connection of its own: the window must be there.
    platform::SyncWindowSystem();
    const std::string url = source_.Url(*task, dvdMode_);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = player_.Open(url, window, false);
    QApplication::restoreOverrideCursor();
    // Cleared before the failure branch, because the message dialog below handles events and the
    // window must be back in its normal state by then.
    opening_ = false;
    if (!ok) {
        // For a DVD the source's own error, if it has one, comes before the player's, since it was
        // met while the address was being made.
        const std::string why =
            dvdMode_ && !source_.DvdError().empty() ? source_.DvdError() : player_.LastError();
        StopPlayer();
        video_->HideSurface();
        ShowPlayState(false);
        ShowMessageDialog(QStringLiteral("The file cannot be played.\r") + QString::fromStdString(why), 0,
                          this);
        return false;
    }
    // open_ is set before ShowPlayState, which enables the Stop button and menu entry by it.
    open_ = true;
    SelectTaskStreams(player_, *task, dvdMode_);
    ShowPlayState(true);
    return true;
}

// Expects an index that Previous or Next has already checked, as the item is used below without a
// null test. The old playback is stopped before PrepareSubtitles runs, so the video hook isn't
// drawing cues while the new ones are readied.
void TPreviewWindow::MoveTo(int index) {
    StopPlayer();
    index_ = index;
    totalLabel_->setText(FormatHms(DurationUs()));
    elapsedLabel_->setText(FormatHms(0));
    seekBar_->setValue(0);
    if (PrepareSubtitles && !dvdMode_)
        PrepareSubtitles(*Item());
    Layout();
    update();
    OpenItem();
}

// Steps back over items that can't be previewed and doesn't wrap round. With items 0 and 1 refused
// and item 2 playing, the loop ends without a match, and item 2 plays on because MoveTo is what
// would have stopped it. Next works the same way towards the end.
void TPreviewWindow::Previous() {
    for (int i = index_ - 1; items_ && i >= 0; --i)
        if (Previewable(i)) {
            MoveTo(i);
            return;
        }
}

void TPreviewWindow::Next() {
    for (int i = index_ + 1; items_ && i < int(items_->size()); ++i)
        if (Previewable(i)) {
            MoveTo(i);
            return;
        }
}

// The state shown is kept apart from the player's own, so that Layout can bring back the right one
// of the two buttons after full screen has hidden both.
void TPreviewWindow::ShowPlayState(bool playing) {
    playingShown_ = playing;
    playButton_->setVisible(!fullScreen_ && !playing);
    pauseButton_->setVisible(!fullScreen_ && playing);
    UpdateMenu();
}

void TPreviewWindow::UpdateMenu() {
    const bool playing = playingShown_;
    playAction_->setEnabled(!playing);
    pauseAction_->setEnabled(playing);
    stopAction_->setEnabled(open_);
    fullScreenAction_->setEnabled(!fullScreen_);
    exitFullScreenAction_->setEnabled(fullScreen_);
    stopButton_->setEnabled(open_);
}

// Positions also count while OpenItem runs. The time is held between 0 and the item's length. At
// 15 seconds of a 60-second item the bar gets 15000000 * 1000 / 60000000 = 250. HasSeekBar is
// asked first and so keeps the division from a length of zero; a dragged bar or one still settling
// after a seek isn't moved.
void TPreviewWindow::OnPosition(qint64 ptsUs) {
    if (!open_ && !opening_)
        return;
    const qint64 d = DurationUs();
    const qint64 pts = std::clamp<qint64>(ptsUs, 0, std::max<qint64>(d, 0));
    elapsedLabel_->setText(FormatHms(pts));
    if (HasSeekBar() && !seekBar_->Dragging() && !quiet_)
        seekBar_->setValue(int(pts * kSeekMaximum / d));
}

// A press on the bar with nothing open opens the item first. A running playback is then paused for
// the drag, and pausedBySeek_ remembers it so that the release resumes it; an item the user had
// paused stays paused. The player is called directly here, so the pause button doesn't flicker.
void TPreviewWindow::OnSeekPressed() {
    if (!HasSeekBar())
        return;
    if (!open_ && !OpenItem())
        return;
    pausedBySeek_ = Playing();
    if (pausedBySeek_)
        player_.Pause();
}

void TPreviewWindow::OnSeekChanged(int value, bool byMouse) {
    if (!byMouse || !open_ || !HasSeekBar())
        return;
    // The reverse of the sum in OnPosition: value 250 of a 60-second item gives 15 seconds.
    const qint64 target = DurationUs() * value / kSeekMaximum;
    player_.Seek(0, true, target);
    elapsedLabel_->setText(FormatHms(target));
}

void TPreviewWindow::OnSeekReleased(int) {
    if (!open_)
        return;
    if (pausedBySeek_) {
        pausedBySeek_ = false;
        player_.Resume();
        ShowPlayState(true);
    }
    // A position computed before the seek may still be on its way.
    quiet_ = true;
    quietTimer_.start();
}

// Seeks from the keys arrive here with exact times. The target is held inside the item: 5 seconds
// back from second 2 lands on 0. HasSeekBar guarantees a length above 1, so the division is sound,
// and DVD titles don't seek at all.
void TPreviewWindow::SeekTo(qint64 targetUs) {
    if (!open_ || !HasSeekBar())
        return;
    targetUs = std::clamp<qint64>(targetUs, 0, DurationUs());
    player_.Seek(0, true, targetUs);
    elapsedLabel_->setText(FormatHms(targetUs));
    seekBar_->setValue(int(targetUs * kSeekMaximum / DurationUs()));
    quiet_ = true;
    quietTimer_.start();
}

void TPreviewWindow::SeekBy(qint64 deltaUs) {
    if (!open_)
        return;
    // The player may not know its position yet; the step then counts from the start.
    const qint64 now = player_.CurrentPosition();
    SeekTo((now == ravel::kNoTimestamp ? 0 : now) + deltaUs);
}

void TPreviewWindow::SetVolume(int volume) {
    volume = std::clamp(volume, 0, 128);
    player_.SetAudioVolume(volume);
    volumeBar_->setValue(volume);
}

void TPreviewWindow::ToggleMute() {
    const bool mute = !player_.Mute;
    player_.Mute = mute;
    muteButton_->setVisible(!mute);
    unmuteButton_->setVisible(mute);
}

void TPreviewWindow::OnVideoClicked() {
    if (Playing())
        Pause();
    else
        Play();
}

void TPreviewWindow::OnVideoDoubleClicked() {
    // The first click of the pair already played or paused: undo it.
    OnVideoClicked();
    ToggleFullScreen();
}

void TPreviewWindow::OnVideoMouseMove(QPoint pos) {
    if (!fullScreen_ || !HasSeekBar())
        return;
    // The strip comes up when the pointer is within twice its own height of the bottom: on a panel
    // 1080 high from y = 1008, although the strip begins at 1044. During a drag it stays as it is,
    // so the bar can't vanish from under the pointer.
    const bool nearBottom = pos.y() >= video_->height() - 2 * kFullScreenSeekHeight;
    if (nearBottom != seekStrip_->isVisible() && !seekBar_->Dragging()) {
        seekStrip_->setVisible(nearBottom);
        seekStrip_->raise();
    }
}

void TPreviewWindow::ToggleFullScreen() {
    if (!fullScreen_) {
        wasMaximized_ = isMaximized();
        if (!wasMaximized_)
            normalGeometry_ = geometry();
        // Set before showFullScreen, because the resize that follows runs Layout, which must
        // already see the new mode.
        fullScreen_ = true;
        clearMask();
        showFullScreen();
        // Where no window manager takes the window to full screen, the window does it itself.
        QTimer::singleShot(200, this, [this] {
            if (const QScreen* s = screen(); fullScreen_ && s && geometry() != s->geometry())
                setGeometry(s->geometry());
        });
    } else {
        fullScreen_ = false;
        if (wasMaximized_) {
            showMaximized();
        } else {
            showNormal();
            setGeometry(normalGeometry_);
        }
    }
    Layout();
    UpdateMenu();
    if (open_)
        player_.RefreshDisplay();
}

void TPreviewWindow::SetMaximized(bool maximized) {
    if (maximized)
        showMaximized();
    else
        showNormal();
    maximizeButton_->setVisible(!maximized);
    restoreButton_->setVisible(maximized);
}

// Places all controls by hand and may run at any time, since it depends only on the size and the
// flags. At a height of 473 the picture gets 473 - 21 - 51 - 25 = 376, or 401 without a seek bar.
// In full screen the picture takes the whole window and the strip starts hidden, until
// OnVideoMouseMove shows it.
void TPreviewWindow::Layout() {
    const int w = width(), h = height();
    const bool seek = HasSeekBar();
    for (QWidget* c : std::initializer_list<QWidget*>{closeButton_, stopButton_, previousButton_, nextButton_,
                                                      volumeBar_, fullScreenButton_, elapsedLabel_,
                                                      slashLabel_, totalLabel_, sizeGrip_})
        c->setVisible(!fullScreen_);
    maximizeButton_->setVisible(!fullScreen_ && !isMaximized());
    restoreButton_->setVisible(!fullScreen_ && isMaximized());
    muteButton_->setVisible(!fullScreen_ && !player_.Mute);
    unmuteButton_->setVisible(!fullScreen_ && player_.Mute);
    playButton_->setVisible(!fullScreen_ && !playingShown_);
    pauseButton_->setVisible(!fullScreen_ && playingShown_);
    if (fullScreen_) {
        video_->setGeometry(0, 0, w, h);
        seekStrip_->setGeometry(0, h - kFullScreenSeekHeight, w, kFullScreenSeekHeight);
        seekStrip_->hide();
    } else {
        const int videoHeight = h - kTitleHeight - kTransportHeight - (seek ? kSeekHeight : 0);
        video_->setGeometry(0, kTitleHeight, w, std::max(1, videoHeight));
        seekStrip_->setGeometry(0, kTitleHeight + videoHeight, w, kSeekHeight);
        seekStrip_->setVisible(seek);
    }
    seekBar_->setGeometry(10, (seekStrip_->height() - 16) / 2, std::max(10, seekStrip_->width() - 20), 16);
    seekStrip_->raise();

    closeButton_->move(w - 27, 2);
    maximizeButton_->move(w - 51, 2);
    restoreButton_->move(w - 51, 2);

    const int top = h - kTransportHeight;
    const int y = top + (kTransportHeight - playButton_->height()) / 2 + 1;
    // The transport buttons hang on the middle one in steps of 38. In a window 689 wide with a
    // button 29 wide, play stands at 344 - 14 = 330, previous at 292, stop at 254 and next at 368.
    const int play = w / 2 - playButton_->width() / 2;
    playButton_->move(play, y);
    pauseButton_->move(play, y);
    previousButton_->move(play - 38, y);
    stopButton_->move(play - 76, y);
    nextButton_->move(play + 38, y);
    elapsedLabel_->setGeometry(12, top + 17, 52, 17);
    slashLabel_->setGeometry(64, top + 17, 10, 17);
    totalLabel_->setGeometry(74, top + 17, 52, 17);
    // The right-hand group is built leftwards from the full screen button, so its controls keep
    // their distances when the window grows.
    const int fs = w - fullScreenButton_->width() - 22;
    fullScreenButton_->move(fs, y);
    volumeBar_->setGeometry(fs - 8 - 64, top + 17, 64, 17);
    muteButton_->move(fs - 8 - 64 - muteButton_->width() - 2, y);
    unmuteButton_->move(muteButton_->pos());
    sizeGrip_->setGeometry(w - 16, h - 16, 16, 16);
    sizeGrip_->raise();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (fullScreen_)
        return;
    p.fillRect(QRect(0, 0, width(), kTitleHeight), kChrome);
    p.fillRect(QRect(0, height() - kTransportHeight, width(), kTransportHeight), kChrome);
    p.fillRect(QRect(0, height() - kTransportHeight, width(), 1), kChromeEdge);
    p.setFont(theme::UiFont(11, true));
    p.setPen(QColor(0xc8, 0xcd, 0xd6));
    QString title = QStringLiteral("Play");
    if (const TTask* task = Item())
        title += QStringLiteral("  \u2013  ") +
                 (dvdMode_ ? task->OutputName : QFileInfo(task->SourcePath).fileName());
    // The text starts at 10 and ends 60 short of the right edge, clear of the window buttons, the
    // leftmost of which stands at 51 from that edge.
    const QRect titleRect(10, 0, width() - 70, kTitleHeight);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideMiddle, titleRect.width()));
}

void TPreviewWindow::resizeEvent(QResizeEvent* event) {
    TSkinForm::resizeEvent(event);
    // Comes after the base class has handled the resize, so no mask is left to cut the corners of
    // a window that fills the screen.
    if (fullScreen_ || isMaximized())
        clearMask();
    Layout();
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_MediaTogglePlayPause:
        OnVideoClicked();
        return;
    case Qt::Key_Left:
        SeekBy(-kKeySeekUs);
        return;
    case Qt::Key_Right:
        SeekBy(kKeySeekUs);
        return;
    case Qt::Key_Up:
        SetVolume(player_.AudioVolume() + kVolumeStep);
        return;
    case Qt::Key_Down:
        SetVolume(player_.AudioVolume() - kVolumeStep);
        return;
    case Qt::Key_M:
        ToggleMute();
        return;
    case Qt::Key_F:
        ToggleFullScreen();
        return;
    case Qt::Key_MediaPrevious:
    case Qt::Key_PageUp:
        Previous();
        return;
    case Qt::Key_MediaNext:
    case Qt::Key_PageDown:
        Next();
        return;
    case Qt::Key_Escape:
        // Escape leaves full screen first. Outside it the key goes on to the base class, like the
        // keys not listed here.
        if (fullScreen_) {
            ToggleFullScreen();
            return;
        }
        break;
    default:
        break;
    }
    TSkinForm::keyPressEvent(event);
}

void TPreviewWindow::contextMenuEvent(QContextMenuEvent* event) {
    // StopPlayer changes open_ without touching the menu, so the entries are brought up to date
    // just before they show.
    UpdateMenu();
    menu_->popup(event->globalPos());
}

void TPreviewWindow::closeEvent(QCloseEvent* event) {
    StopPlayer();
    TSkinForm::closeEvent(event);
}

void TPreviewWindow::reject() {
    // The player's native window must outlive the playback.
    StopPlayer();
    video_->HideSurface();
    // A hidden window shouldn't keep the full screen state, or the next preview would open in it
    // with its controls hidden.
    if (fullScreen_)
        ToggleFullScreen();
    TSkinForm::reject();
}
