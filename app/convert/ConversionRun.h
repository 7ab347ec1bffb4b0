// The conversion run: the jobs behind the encoder's tasks, their progress and remaining
// time, cancel, the end of each task, the joining of merged outputs and the action after the
// run. It converts the host's checked tasks and says through its signals what the window's
// Convert and Cancel buttons should show.
//
// Main thread only, except the video hooks, which run on the encoder's workers.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "convert/CompletionSound.h"
#include "convert/EncoderArgs.h"
#include "core/ConvertChoices.h"
#include "core/Task.h"
#include "ravel/FFEncode.h"

class QAction;
class QMenu;
class QWidget;
class TAppHost;
class TSilentWaveWriter;
class TSubtitleWaitDialog;

// One encoder task of the run, in encoder task order.
struct TJob {
    int TaskNo = 0;      // position of the task in the task list
    bool IsPart = false; // converts part PartNo of a merged task
    int PartNo = 0;
    bool Started = false; // a progress report has arrived
    bool Ended = false;   // ended normally
};

// The picture settings the output hook hands to the effects drawing.
struct TFrameEffects {
    int Light = 0, Mosaic = 0, Contrast = 0, Gray = 0, Blur = 0, Sharpen = 0, Emboss = 0, Noise = 0,
        OldFilm = 0, Red = 0, Green = 0, Blue = 0;
    bool Pencil = false;
    int Rotation = 0;
    bool FlipA = false, FlipB = false, CropOn = false;
    TCropEdges Crop;

    static TFrameEffects Of(const TTask& task);
    bool AllZero() const;
};

// Drawing into a frame on the encoder's worker thread; true when the frame was changed.
// The subtitle and effects modules install theirs; without one the frame passes unchanged.
using TSubtitleDrawer = std::function<bool(TTask& record, ravel::TEngineBitmap& frame, qint64 ptsUs)>;
using TEffectsDrawer =
    std::function<bool(const TFrameEffects& effects, ravel::TEngineBitmap& frame, qint64 ptsUs)>;

class TConversionRun : public QObject {
    Q_OBJECT
public:
    // window: where the messages and the after-run menu belong, and what Exit closes.
    TConversionRun(TAppHost& host, QWidget* window);
    ~TConversionRun() override;

    // Convert: every checked task that is not done, several at a time.
    void Start();
    // Cancel, after asking.
    void Cancel();
    // The window closes: the run stops at once and no after-action follows.
    void Stop();

    // Neither the conversion nor a join runs.
    bool Idle() const { return !progressTimer_.isActive() && !joinTimer_.isActive(); }
    // The tasks are converting (the progress refresh runs).
    bool Converting() const { return progressTimer_.isActive(); }
    // The parts are done and the join is about to start.
    bool JoinPending() const { return joinTimer_.isActive(); }

    // The after-conversion action (the checked item of the after-conversion menu).
    int DoneAction() const;
    void SetDoneAction(int index);
    QMenu* DoneMenu() const { return doneMenu_; }

    ravel::TFFEncoder& Encoder() { return encoder_; }
    const QString& LastOutputFile() const { return lastOutputFile_; }
    const TCompletionSound& Sound() const { return sound_; }
    bool ClosePending() const { return closeTimer_.isActive(); }

    TSubtitleDrawer DrawSubtitles;
    TEffectsDrawer ApplyEffects;
    // Opens the output folder with the file selected (or the folder alone when file is
    // empty); tests replace it.
    std::function<void(const QString& folder, const QString& file)> OpenOutputFolder;
    // Called where the subtitle preparation and the DVD analysis fit into the run.
    std::function<void()> PrepareSubtitles;
    std::function<bool()> AnalyseDvd; // false: the user aborted

signals:
    // Convert was pressed: the button waits while the run is built.
    void Preparing();
    // The first progress arrived: Cancel replaces Convert.
    void Started();
    // The run is over (or never started): Convert is back, Cancel gone.
    void Finished();
    // The user confirmed Cancel: the button waits while the run stops.
    void Cancelling();
    // The window's controls are locked for the run, or given back.
    void LockControls(bool locked);

private:
    void CreateDoneMenu();
    void BuildJobs();
    void AddMergedTask(int taskNo, TTask& task, int& waves);
    QString CommonRateOptions(TTask& task);
    bool AddFileTask(TTask& record, bool isPart, const QString& wavePath);
    TArgsSettings ArgsSettings(const TTask& record) const;
    QString SilentWaveFor(const TTask& record, int position);
    TTask* JobRecord(int jobIndex) const;
    void StartEncoder();
    void OnProgress(ravel::TProgressInfo& p);
    void OnTerminate(const ravel::TTerminateInfo& t);
    void OnTaskEnded(const ravel::TTerminateInfo& t);
    void OnRunEnded();
    // A part of this merged task failed: its other parts are not joined.
    void DropMergedParts(const TTask& merged);
    void OnPreviewBitmap(const ravel::TPreviewInfo& p);
    void OnVideoInputHook(ravel::THookInfo& h);
    void OnVideoOutputHook(ravel::THookInfo& h);
    void OnProgressTick();
    void JoinMergedOutputs();
    void AfterConversion();
    void OpenDestination();
    void Abort(); // back to idle before anything started

    TAppHost& host_;
    QWidget* window_;
    ravel::TFFEncoder encoder_;
    std::unique_ptr<TSilentWaveWriter> waveWriter_;
    TSubtitleWaitDialog* subtitleWait_ = nullptr; // shown while subtitles are extracted
    // Written only while the run is built; the worker threads' hooks read it during the run.
    std::vector<TJob> jobs_;
    TConvertChoices choices_; // as they were when Convert was pressed
    QString commonOptions_;
    int threadTotal_ = 0;
    bool freshRun_ = true;
    bool cancelled_ = false;
    bool joinMode_ = false; // the merge dialog made merge groups
    QString lastOutputFile_;
    // The part files written in this run, in the order they were added.
    QStringList partFiles_;
    // Group number of each merged task of the run, in join order ("Merge Item " + n + 1).
    QList<int> mergeGroups_;
    TArgsRunState args_;
    qint64 lastPreviewMs_ = 0;
    QTimer progressTimer_; // 1 s: progress and remaining time
    QTimer joinTimer_;     // 500 ms, one shot: the join phase
    QTimer closeTimer_;    // 1 s, one shot: exit after the run
    QMenu* doneMenu_ = nullptr;
    QAction* doneItems_[6] = {};
    TCompletionSound sound_;
};

// options without the "-b:v", "-b:a", "-ac ", "-ar " and "-r " options (each from its name up
// to the next "-"), for the parts of a merged task that take the common ones instead.
QString StripRateOptions(const QString& options);

// The remaining-time text of a job: "Analyzing..." while it cannot be told.
QString RemainingText(qint64 elapsedUs, int progress);
