// One long conversion cut into pieces: the video pieces and the audio (with the subtitles and
// metadata, converted once for the whole file) encode at the same time on an encoder of its
// own, then one stream copy joins them into the output. Finished pieces stay in the working
// folder under the hash of the source and the option strings, so the same conversion started
// again after a stop or a crash encodes only the pieces that are missing. A two-pass output
// runs the first pass of every missing piece before the second passes, each piece on
// statistics of its own.
//
// Main thread only; the encoder's events and the end of the join arrive through the engine's
// synchronisation queue.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "convert/ChunkPlan.h"
#include "convert/FirstPassRun.h"
#include "ravel/FFEncode.h"

struct TTask;

class TChunkRun {
public:
    // What the program draws into the pictures: Input into the decoded ones (a burned-in
    // subtitle), Output into the encoder's (the picture effects). They run on the pieces'
    // worker threads and are given the picture's time as the whole conversion's hooks would
    // see it; Key names what they draw, so pieces drawn otherwise are not taken again.
    using TPictureDraw = std::function<bool(ravel::TEngineBitmap& picture, qint64 ptsUs)>;
    struct TDrawing {
        TPictureDraw Input, Output;
        QByteArray Key;
    };
    struct TSetup {
        ravel::TInputOptions In;   // the task's input as built for a whole conversion
        ravel::TOutputOptions Out; // its output; FileName is where the join writes
        QString FormatFrom;        // a name whose extension names the container (empty: Out's)
        QString WorkFolder;        // the pieces go here
        bool WithRest = true;      // audio (subtitles, metadata) to convert once; false: video only
        int Parallel = 2;          // encoder tasks at once
        int Threads = 1;           // encoder threads per piece
        int Wanted = 2;            // pieces wanted
        qint64 MinChunkUs = 2000000;
        // Only this part is encoded and nothing is joined (another machine makes the rest):
        // kAllParts, kAudioPart or a piece's index.
        int OnlyPart = -2;
        ravel::TThreadPriority Priority = ravel::tpNormal;
        TDrawing Drawing; // for an output with VideoInputHook or VideoOutputHook
        // A trimmed task: the stretch its "-ss" and output "-t" keep (from the container's
        // start, TrimStartUs < 0 for none) and the source's frame rate.
        qint64 TrimStartUs = -1, TrimEndUs = 0;
        double FrameRate = 0;
    };
    static constexpr int kAllParts = -2;
    static constexpr int kAudioPart = -1;

    TChunkRun();
    ~TChunkRun();
    TChunkRun(const TChunkRun&) = delete;
    TChunkRun& operator=(const TChunkRun&) = delete;

    // Reads the source's key frames and plans the pieces (the plan of an earlier, unfinished
    // run of the same conversion when there is one). False with why: convert it whole.
    bool Prepare(const TSetup& setup, QString& why);
    // Encodes what is missing, then joins; OnFinished tells the end. False with error when
    // nothing could be started (OnFinished is not called then).
    bool Start(QString& error);
    // Cancel: every piece stops, the output is not written; finished pieces stay. With wait,
    // returns after OnFinished.
    void Stop(bool wait = true);

    bool Busy() const { return busy_; }
    void SetPriority(ravel::TThreadPriority priority) { setup_.Priority = priority; }
    const TChunkPlan& Plan() const { return plan_; }
    // The file of piece i when finished, and of the audio; the unfinished one adds ".part".
    QString PieceFile(int i) const;
    QString RestFile() const;
    int Encoded() const { return encoded_; } // pieces encoded by this run
    int Reused() const { return reused_; }   // pieces an earlier run had finished
    qint64 DoneUs() const;                   // of TotalUs, over every piece and the audio
    qint64 TotalUs() const;

    std::function<void()> OnProgress;
    // Once per Start: ok, or the first failing piece's message ("stopped" after Stop).
    std::function<void(bool ok, const QString& error)> OnFinished;
    std::function<void(int piece)> OnPieceDone; // a piece (or -1: the audio) was finished

private:
    struct TPart {
        int Piece = -1; // -1 the audio
        qint64 PosUs = 0, LengthUs = 0;
        bool Done = false;
        qint64 FirstPassUs = 0; // of LengthUs, for a two-pass piece
    };
    // The input and output of a part that is not finished yet.
    void PartTask(const TPart& part, ravel::TInputOptions& in, ravel::TOutputOptions& out) const;
    bool Wanted(const TPart& part) const;
    // The first passes of the missing pieces, then the encodes (started once they ended).
    bool StartFirstPasses(QString& error);
    bool StartEncodes(QString& error);
    void AddTasks(QString& error);
    void OnTerminate(const ravel::TTerminateInfo& t);
    // A hook's picture drawn at the time the whole conversion would give it.
    void Draw(ravel::THookInfo& h, bool output) const;
    void StartJoin();
    void Finish(bool ok, const QString& error);
    void RemoveWork() const;

    TSetup setup_;
    TChunkPlan plan_;
    QString key_; // hash of the source and the options: names every file of this conversion
    QString ext_;
    ravel::TFFEncoder encoder_;
    std::vector<TPart> parts_;  // every piece then the audio; main thread
    std::vector<int> taskPart_; // encoder task -> index into parts_; read by the hooks too
    bool busy_ = false, stopping_ = false, failed_ = false;
    bool twoPass_ = false;
    TFirstPassRun firstPasses_;
    QString error_;
    int encoded_ = 0, reused_ = 0;
    std::thread join_;
    std::atomic<bool> joinStop_{false}, joinExited_{true};
    bool dying_ = false;
};

// The working folder of the pieces, below the data folder.
QString ChunkFolder();

// A prepared chunk run for a task built into in and out (out.FileName: where the result goes),
// or null when it converts whole: setting is the stored or given choice (kChunksAuto …),
// tasksAtOnce how many conversions run beside each other. why says why not, empty when pieces
// were simply not wanted. workFolder: where the pieces go (empty: ChunkFolder()); onlyPart as
// TSetup::OnlyPart; drawing: what an output with hooks draws (a hook not drawn by it: whole).
std::unique_ptr<TChunkRun> PrepareChunkRun(const TTask& task, const ravel::TInputOptions& in,
                                           const ravel::TOutputOptions& out, int setting, int tasksAtOnce,
                                           QString& why, const QString& workFolder = QString(),
                                           int onlyPart = TChunkRun::kAllParts,
                                           const TChunkRun::TDrawing& drawing = {});
