// The trim dialog: keeps a section of one task's source. The source plays paused in the
// dialog through the program's shared player; a start and an end marker on the timeline,
// or times typed into their boxes, choose the section; the dialog shows its length and the
// size of its output, and OK stores it in the task (the conversion then converts only it).
// Its opener owns it.
//
// Main thread only.
#pragma once

#include "controls/SkinForm.h"
#include "core/PreviewSource.h"

class QLabel;
class QLineEdit;
class QMouseEvent;
class TAppHost;
class TGlimButton;
class TGlimSlider;
class TVideoPanel;
struct TTask;
namespace ravel {
class TFFPlayer;
}

class TTrimDialog : public TSkinForm {
    Q_OBJECT
public:
    TTrimDialog(TAppHost& host, TTask& task, QWidget* parent = nullptr);
    ~TTrimDialog() override;

    // The section chosen so far (µs of the source) and the marker the frame steps move.
    qint64 SectionStart() const { return start_; }
    qint64 SectionEnd() const { return end_; }
    bool EndMarkerActive() const { return endActive_; }
    bool Changed() const { return changed_; }

    // The buttons' commands.
    void Play();
    void Pause();
    void Stop();
    void StepFrame(bool forward);
    void PlaySection();
    void Reset();
    // OK: stores the section in the task and closes.
    void Save();
    // Closing stops the player first (its native window must outlive the playback).
    void reject() override;
    void done(int result) override;

    // Timeline geometry: the markers' left edges for a time, and back.
    static int StartMarkerLeft(qint64 timeUs, qint64 durationUs);
    static int EndMarkerLeft(qint64 timeUs, qint64 durationUs);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateControls();
    void ConnectPlayer();
    void OpenSource();
    void StopPlayer();
    bool Playing() const;
    void ShowPlayState(bool playing);
    void OnPosition(qint64 ptsUs);
    void OnMarkerDown(bool end, QMouseEvent* event);
    void OnMarkerMove(bool end, QMouseEvent* event);
    void OnMarkerUp(bool end);
    void OnTimeTyped(bool end);
    // Seeks the paused player to t with waiting; the position reached (t when unknown).
    qint64 SeekPaused(qint64 timeUs);
    void SetSection(qint64 startUs, qint64 endUs);
    void ShowSection();
    void SetVolume(int volume);
    void ToggleMute();

    TAppHost& host_;
    TTask& task_;
    ravel::TFFPlayer& player_;
    TPreviewSource source_;
    qint64 duration_;         // the task's
    qint64 fileDuration_ = 0; // the player's, for the played bar
    qint64 start_ = 0, end_ = 0;
    bool endActive_ = false;
    bool changed_ = false;
    bool playSection_ = false;
    bool open_ = false;
    bool ended_ = false;
    bool shownOnce_ = false;
    bool dragging_ = false;
    bool playedBarShown_ = true;
    int dragX_ = 0;
    int startLeft_, endLeft_; // the markers' left edges
    int playedWidth_ = 0;

    TVideoPanel* video_;
    TGlimButton* startMarker_;
    TGlimButton* endMarker_;
    TGlimButton* playButton_;
    TGlimButton* pauseButton_;
    TGlimButton* stopButton_;
    TGlimButton* previousFrameButton_;
    TGlimButton* nextFrameButton_;
    TGlimButton* sectionButton_;
    TGlimButton* resetButton_;
    TGlimButton* muteButton_;
    TGlimButton* unmuteButton_;
    TGlimButton* okButton_;
    TGlimButton* cancelButton_;
    TGlimSlider* volumeBar_;
    QLabel* elapsedLabel_;
    QLabel* totalLabel_;
    QLabel* lengthLabel_;
    QLabel* sizeLabel_;
    QLineEdit* startEdit_;
    QLineEdit* endEdit_;
};
