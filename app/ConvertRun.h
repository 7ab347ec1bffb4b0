// The conversion run of the main window: the jobs behind the encoder's tasks, the run's own
// state, and the timers and menu that follow it to its end.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CompletionSound.h"
#include "EncoderArgs.h"
#include "MyType.h"
#include "ravel/FFEncode.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

// One encoder task of the run, in encoder task order.
struct TJob {
    int TaskNo = 0;      // position of the task in the task list
    bool IsPart = false; // converts part PartNo of a merged task
    int PartNo = 0;
    bool Started = false; // a progress report has arrived
    bool Ended = false;   // ended normally
};

// What the after-conversion menu offers, in menu order.
enum TDoneAction { daNone, daExit, daOpenFolder, daExitAndOpen, daRestart, daShutDown };

// The picture settings the output hook hands to the effects drawing.
struct TFrameEffects {
    int Light = 0, Mosaic = 0, Contrast = 0, Gray = 0, Blur = 0, Sharpen = 0, Emboss = 0, Noise = 0,
        OldFilm = 0, Red = 0, Green = 0, Blue = 0;
    bool Pencil = false;
    int Rotation = 0;
    bool FlipA = false, FlipB = false, CropOn = false;
    TCropEdges Crop;

    static TFrameEffects Of(const TDVDItem& task);
    bool AllZero() const;
};

// Drawing into a frame on the encoder's worker thread; true when the frame was changed.
// The subtitle and effects modules install theirs; without one the frame passes unchanged.
using TSubtitleDrawer = std::function<bool(TDVDItem& record, ravel::TEngineBitmap& frame, qint64 ptsUs)>;
using TEffectsDrawer =
    std::function<bool(const TFrameEffects& effects, ravel::TEngineBitmap& frame, qint64 ptsUs)>;

// The run's state, owned by the main window. Main thread only, except where noted.
struct TConvertState {
    ravel::TFFEncoder FFEncoder;
    // Written only while the run is built; the worker threads' hooks read it during the run.
    std::vector<TJob> JobList;
    QString CommonOptions;
    int ThreadTotal = 0;
    bool FreshRun = true;
    bool RunCancelled = false;
    bool JoinMode = false; // the merge dialog made merge groups
    QString LastOutputFile;
    // Enabled state of the window's controls before the run.
    std::vector<std::pair<QWidget*, bool>> Snapshot;
    // The part files written in this run, in the order they were added.
    QStringList ListBox_merge;
    // Group number of each merged task of the run, in join order ("Merge Item " + n + 1).
    QList<int> MergeGroups;
    TArgsRunState Args;
    qint64 LastPreviewMs = 0;
    QTimer Timer1;      // 1 s: progress and remaining time
    QTimer Timer_merge; // 500 ms, one shot: the join phase
    QTimer Timer_close; // 1 s, one shot: exit after the run

    QMenu* PopupMenu_done = nullptr;
    QActionGroup* DoneGroup = nullptr;
    QAction* DoneItems[6] = {};

    TCompletionSound Sound;

    TSubtitleDrawer DrawSubtitles;
    TEffectsDrawer ApplyEffects;
    // Opens the output folder with the file selected (or the folder alone when file is
    // empty); tests replace it.
    std::function<void(const QString& folder, const QString& file)> OpenOutputFolder;
    // Called where the subtitle preparation and the DVD analysis fit into the run.
    std::function<void()> PrepareSubtitles;
    std::function<bool()> AnalyseDvd; // false: the user aborted
};

// options without the "-b:v", "-b:a", "-ac ", "-ar " and "-r " options (each from its name up
// to the next "-"), for the parts of a merged task that take the common ones instead.
QString StripRateOptions(const QString& options);

// The remaining-time text of a job: "Analyzing..." while it cannot be told.
QString RemainingText(qint64 elapsedUs, int progress);
