// Silent playing of a task's source in an editing dialog: play, pause and stop buttons, the
// time labels and the position bar over the dialog's own frames of the source. The dialog
// draws each picture it is told of.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include "edit/SourceFrames.h"

class QLabel;
class QWidget;
class TGlimButton;
class TPositionBar;

// Where a dialog puts the controls, and how it plays.
struct TPlaybackPlaces {
    QPoint Play, Stop;         // the 29x25 buttons (pause shares the play button's place)
    QPoint Time, Slash, Total; // the labels
    QPoint Bar;                // top left of the position bar
    int TickMs = 50;           // the playing clock
    qint64 StopUs = 0;         // where Stop goes back to
};

class TEditPlayback : public QObject {
    Q_OBJECT
public:
    TEditPlayback(QWidget* dialog, const TPlaybackPlaces& places);

    TSourceFrames& Frames() { return frames_; }
    // Shows durationUs as the total time ("00:00:00" as the current one).
    void SetDuration(qint64 durationUs);
    bool Playing() const { return clock_.isActive(); }

    void Play();
    void Pause();
    // Back to the stop position, showing its picture.
    void Stop();
    // Shows the picture at us (the thumb follows).
    void ShowAt(qint64 us);
    // Enables or disables the buttons and the bar together.
    void SetControlsEnabled(bool enabled);

signals:
    // Frames().Picture() holds a new picture to draw.
    void PictureChanged();

private:
    void OnTick();
    void ShowTime(qint64 us);

    TPlaybackPlaces places_;
    TSourceFrames frames_;
    qint64 durationUs_ = 0;
    TGlimButton* playButton_;
    TGlimButton* pauseButton_;
    TGlimButton* stopButton_;
    QLabel* timeLabel_;
    QLabel* slashLabel_;
    QLabel* totalLabel_;
    TPositionBar* bar_;
    QTimer clock_;
    QElapsedTimer playing_; // wall time since Play, against which pictures are due
    qint64 playFromUs_ = 0;
};

// "%.2d:%.2d:%.2d": hours, minutes and seconds of us, truncated.
QString ClockText(qint64 us);
