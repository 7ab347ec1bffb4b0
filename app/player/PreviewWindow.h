// The preview window: plays one item of a list of tasks (the task list, or the downloaded
// videos) through the program's shared player. Play, pause, stop, the position bar, volume
// and mute, full screen, the previous and next item, the item's audio and subtitle choice,
// and the item's subtitle cues drawn over the picture. Its opener owns it.
//
// Main thread only; the subtitle drawing runs on the player's video thread.
#pragma once

#include <QTimer>
#include <atomic>
#include <functional>

#include "controls/SkinForm.h"
#include "core/PreviewSource.h"
#include "core/Task.h"
#include "ravel/EngineBitmap.h"

class QAction;
class QLabel;
class QMenu;
class QSizeGrip;
class TGlimButton;
class TGlimSlider;
class TVideoPanel;
namespace ravel {
class TFFPlayer;
}

class TPreviewWindow : public TSkinForm {
    Q_OBJECT
public:
    // player: the program's shared player; the window takes its events while it lives.
    explicit TPreviewWindow(ravel::TFFPlayer& player, QWidget* parent = nullptr);
    ~TPreviewWindow() override;

    // The items previewed and the one to play; dvdMode: the items are DVD titles. The list
    // must not change while the window shows.
    void SetPreviewList(TTaskList& items, int index, bool dvdMode);
    int PreviewIndex() const { return index_; }

    // The transport, as the buttons, the menu and the keys run it.
    void Play(); // resumes when paused, else opens the item from its start
    void Pause();
    void Stop();
    void Previous();
    void Next();
    void ToggleFullScreen();
    bool FullScreen() const { return fullScreen_; }
    // The item plays (not paused, not stopped).
    bool Playing() const;
    // Closing stops the player first (its native window must outlive the playback).
    void reject() override;

    // Draws a task's cues over a picture at its time in the source (the player's video
    // thread); the opener sets it. Null: no cues are drawn.
    std::function<bool(ravel::TEngineBitmap& frame, const TTask& task, qint64 ptsUs)> DrawSubtitles;
    // Readies the cues of an item reached with previous or next (an MKV's own subtitle is
    // extracted); the opener readies the first one.
    std::function<bool(TTask& task)> PrepareSubtitles;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls();
    void CreateMenu();
    void ConnectPlayer();
    void Layout();
    TTask* Item() const;
    bool Previewable(int index) const;
    void MoveTo(int index);
    bool OpenItem();
    void StopPlayer();
    void ShowPlayState(bool playing);
    void UpdateMenu();
    void OnPosition(qint64 ptsUs);
    void OnSeekPressed();
    void OnSeekChanged(int value, bool byMouse);
    void OnSeekReleased(int value);
    void SeekTo(qint64 targetUs);
    void SeekBy(qint64 deltaUs);
    void SetVolume(int volume);
    void ToggleMute();
    void OnVideoClicked();
    void OnVideoDoubleClicked();
    void OnVideoMouseMove(QPoint pos);
    void SetMaximized(bool maximized);
    bool HasSeekBar() const;
    qint64 DurationUs() const;

    ravel::TFFPlayer& player_;
    TPreviewSource source_;
    TTaskList* items_ = nullptr;
    int index_ = -1;
    bool dvdMode_ = false;
    bool open_ = false;    // a playback of the item runs (playing or paused)
    bool opening_ = false; // OpenItem runs
    bool pausedBySeek_ = false;
    bool quiet_ = false;        // position events leave the bar alone while a seek settles
    bool playingShown_ = false; // the pause button stands where the play button was
    bool fullScreen_ = false;
    bool wasMaximized_ = false;
    QRect normalGeometry_;
    QTimer quietTimer_;
    // The task whose cues the video hook draws (null: none); set only while stopped.
    std::atomic<const TTask*> hookTask_{nullptr};

    TVideoPanel* video_;
    QWidget* seekStrip_;
    TGlimSlider* seekBar_;
    TGlimButton* closeButton_;
    TGlimButton* maximizeButton_;
    TGlimButton* restoreButton_;
    TGlimButton* stopButton_;
    TGlimButton* previousButton_;
    TGlimButton* playButton_;
    TGlimButton* pauseButton_;
    TGlimButton* nextButton_;
    TGlimButton* muteButton_;
    TGlimButton* unmuteButton_;
    TGlimButton* fullScreenButton_;
    TGlimSlider* volumeBar_;
    QLabel* elapsedLabel_;
    QLabel* slashLabel_;
    QLabel* totalLabel_;
    QSizeGrip* sizeGrip_;
    QMenu* menu_;
    QAction* playAction_;
    QAction* pauseAction_;
    QAction* stopAction_;
    QAction* fullScreenAction_;
    QAction* exitFullScreenAction_;
};
