// One run of ravelstone-cli: the files probed into tasks as the window adds them, the profile
// and the flags applied as the profile menu and the settings dialog apply them, the options
// made by the window's argument builder, and the encoder component converting several at once.
//
// Main thread only; the encoder's events arrive through the engine's synchronisation queue,
// which the run serves itself.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "CliOptions.h"
#include "CliReport.h"
#include "convert/ChunkRun.h"
#include "convert/EncoderArgs.h"
#include "convert/FirstPassRun.h"
#include "core/ProfileCatalogue.h"
#include "ravel/FFEncode.h"

// Exit statuses.
constexpr int kCliOk = 0;
constexpr int kCliFailed = 1;
constexpr int kCliUsage = 2;

// Asks a running conversion to stop (a signal handler may call it).
void RequestCliStop();

class TCliRun {
public:
    TCliRun(const TCliOptions& options, TCliReport& report);
    ~TCliRun();

    // Everything: returns the exit status. Messages for the user go to stderr.
    int Run();

private:
    struct TItem {
        TCliJob job;
        std::unique_ptr<TTask> task; // owned here, or by the merged task as one of its parts
        TTask* record = nullptr;
        int encoderTask = -1;
        QString written; // the partial file claimed and written: ours to remove when the task fails
        std::unique_ptr<TChunkRun> chunks; // converts in pieces instead of as one encoder task
    };

    bool LoadEngine(QString& error);
    bool LoadCatalogue(QString& error);
    int ResolveProfile(QString& error) const;
    bool CheckEncoders(QString& error) const;
    void ListProfiles() const;
    void ProbeAll();
    bool ApplyFlags(TTask& task, QString& error) const;
    bool ApplyEncodingFlags(TTask& task, QString& error) const;
    // The first passes of two-pass outputs; a failed one fails its item, whose task goes.
    void RunFirstPasses(std::vector<TItem*>& items, int parallel);
    TArgsSettings ArgsSettings(const TTask& task) const;
    bool AddTask(TItem& item, TTask& record, const QString& commonOptions, const QString& wavePath);
    void Fail(TItem& item, const QString& error);
    // The written file under its final name (job.Output); false: the item has failed.
    bool Finish(TItem& item);
    void Convert(const std::vector<TItem*>& items, int parallel);
    void ConvertMerged();
    void ConvertChunked(TItem& item);
    void WaitFor(const bool& done, const std::function<void()>& stop, const std::vector<TCliJob*>* jobs);
    int Parallel() const;
    std::vector<TCliJob*> Jobs();

    const TCliOptions& options_;
    TCliReport& report_;
    TProfileCatalogue catalogue_;
    int profile_ = -1;
    QString outputFolder_;
    std::unique_ptr<QTemporaryDir> partsFolder_; // the parts of --merge, private to this run
    ravel::TFFEncoder encoder_;
    std::vector<std::unique_ptr<TItem>> items_;
    std::unique_ptr<TItem> join_;
    TArgsRunState args_;
    TFirstPassRun firstPasses_; // keyed by encoder task index
    int tasksAtOnce_ = 1;       // conversions running beside each other, for the automatic pieces
};
