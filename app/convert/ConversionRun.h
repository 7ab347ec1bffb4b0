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

#include "convert/ChunkRun.h"
#include "convert/CompletionSound.h"
#include "convert/EncoderArgs.h"
#include "convert/FirstPassRun.h"
#include "convert/FrameArea.h"
#include "core/ConvertChoices.h"
#include "core/EffectValues.h"
#include "core/Task.h"
#include "platform/DesktopNotify.h"
#include "ravel/DvdRead.h"
#include "ravel/FFEncode.h"

class QAction;
class QMenu;
class QWidget;
class TAppHost;
class TSilentWaveWriter;
class TSubtitleWaitDialog;

// The picture effects the output hook draws into the frames of one job, and where: the
// crop, the mirrors and the turns are filters of the chain, never the hook's.
struct TFrameEffects {
    TEffectValues Values;
    TFrameArea Area; // the task's effect area in the frames the hook sees

    // options: the job's output options, whose filter chain moves the area.
    static TFrameEffects Of(const TTask& task, const QString& options = {});
    bool AllZero() const { return !Values.Any(); }
    // Every value that decides the drawn pictures, as text.
    QByteArray Key() const;
};

// One encoder task of the run, in encoder task order.
struct TJob {
    int TaskNo = 0;      // position of the task in the task list
    bool IsPart = false; // converts part PartNo of a merged task
    int PartNo = 0;
    bool Started = false; // a progress report has arrived
    bool Ended = false;   // ended normally
    TFrameEffects Effects;
};

// A task converted in pieces by a chunk run of its own, beside the encoder's tasks.
struct TChunkJob {
    int TaskNo = 0;
    std::unique_ptr<TChunkRun> Run;
    QString Written; // the partial output the join writes
    bool Started = false, Ended = false;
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
    // Tells the desktop how a run went when it ends while the window is not active.
    platform::TDesktopNotifier& Notifier() { return notifier_; }
    bool ClosePending() const { return closeTimer_.isActive(); }

    TSubtitleDrawer DrawSubtitles;
    TEffectsDrawer ApplyEffects;
    // Opens the output folder with the file selected (or the folder alone when file is
    // empty); tests replace it.
    std::function<void(const QString& folder, const QString& file)> OpenOutputFolder;
    // Called where the subtitle preparation and the DVD analysis fit into the run.
    std::function<bool()> PrepareSubtitles; // false: a subtitle failed, the run does not start
    std::function<bool()> AnalyseDvd;       // false: the user aborted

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
    bool AddFileTask(TTask& record, bool isPart, const QString& wavePath);
    bool AddDvdTitleTask(TTask& title);
    // A DVD run goes on while a checked title has been neither converted nor tried in it.
    bool DvdTitleLeft() const;
    TArgsSettings ArgsSettings(const TTask& record) const;
    QString SilentWaveFor(const TTask& record, int position);
    TTask* JobRecord(int jobIndex) const;
    void StartEncoder();
    void OnProgress(ravel::TProgressInfo& p);
    void OnTerminate(const ravel::TTerminateInfo& t);
    void OnTaskEnded(const ravel::TTerminateInfo& t);
    void OnRunEnded();
    // The encoder's tasks and every chunk run are over: merged outputs are joined or the run ends.
    void EndOfConversion();
    bool ChunksBusy() const;
    void StartNextChunkRun();
    void OnChunkRunEnded(size_t k, bool ok, const QString& error);
    void StopChunkRuns();
    // A part of this merged task failed: its other parts are not joined.
    void DropMergedParts(const TTask& merged);
    void OnPreviewBitmap(const ravel::TPreviewInfo& p);
    void OnVideoInputHook(ravel::THookInfo& h);
    void OnVideoOutputHook(ravel::THookInfo& h);
    TChunkRun::TDrawing PieceDrawing(TTask& record, const ravel::TOutputOptions& out) const;
    void OnProgressTick();
    void JoinMergedOutputs();
    void JoinFailed(int group, const QString& error);
    void FinishRun();
    void AfterConversion();
    void NotifyRunEnd();
    void OpenDestination();
    void Abort(); // back to idle before anything started

    TAppHost& host_;
    QWidget* window_;
    // A DVD run reads its title through the adapter's stream (they outlive the encoder's tasks).
    ravel::TMemoryAccessAdapter dvdAdapter_;
    ravel::TDvdTitleReader dvdReader_{dvdAdapter_};
    std::vector<const TTask*> dvdTried_; // the titles this DVD run has added or failed to add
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
    TFirstPassRun firstPasses_;  // of the two-pass outputs, keyed by encoder task index
    TFrameEffects builtEffects_; // of the task AddFileTask or AddDvdTitleTask last added
    bool builtChunked_ = false;  // AddFileTask made a chunk job rather than an encoder task
    int tasksAtOnce_ = 1;        // conversions of this run beside each other
    std::vector<TChunkJob> chunkJobs_; // run one after another, each on every core
    bool encoderEnded_ = false;  // the encoder's run has ended (or never had a task)
    qint64 lastPreviewMs_ = 0;
    QTimer progressTimer_; // 1 s: progress and remaining time
    QTimer joinTimer_;     // 500 ms, one shot: the join phase
    QTimer closeTimer_;    // 1 s, one shot: exit after the run
    QMenu* doneMenu_ = nullptr;
    QAction* doneItems_[6] = {};
    TCompletionSound sound_;
    platform::TDesktopNotifier notifier_;
    int finishedCount_ = 0; // tasks (and joins) of this run that ended normally
    int failedCount_ = 0;   // tasks and parts that failed
};

// options without the "-b:v", "-b:a", "-ac ", "-ar " and "-r " options (each from its name up
// to the next "-"), for the parts of a merged task that take the common ones instead.
QString StripRateOptions(const QString& options);

// The remaining-time text of a job: "Analyzing..." while it cannot be told.
QString RemainingText(qint64 elapsedUs, int progress);
