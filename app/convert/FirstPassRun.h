// The first passes of two-pass outputs. They run on an encoder of their own before the run's
// encoder starts, so no second pass starts before its statistics are written; once the run is
// over the pass logs are removed.
//
// Main thread only: the encoder's events arrive through the engine's synchronisation queue.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "ravel/FFEncode.h"

class TFirstPassRun {
public:
    ~TFirstPassRun();

    // Adds the first pass of second (the output as BuildOutputOptions made it) under the
    // caller's key; false when second has one pass only. Its logs are removed by RemoveLogs.
    bool Add(int key, const ravel::TInputOptions& in, const ravel::TOutputOptions& second);
    bool Empty() const { return keys_.empty(); }

    // A pass's progress under its key (the record's TaskIndex is the key), on the main thread.
    std::function<void(int key, ravel::TProgressInfo& progress)> OnProgress;
    bool Running() const { return running_; }

    // Runs the passes, at most parallel at once; done follows on the main thread once every
    // pass has ended, with the keys whose pass failed and why.
    void Start(int parallel, std::function<void(const std::map<int, QString>& failed)> done);
    // The passes are asked to stop and waited for; done still follows.
    void Stop();
    // Forgets the passes added (not while they run).
    void Clear();
    // The logs of every output added so far go; the list starts afresh.
    void RemoveLogs();

private:
    ravel::TFFEncoder encoder_;
    std::vector<int> keys_; // by encoder task index
    QStringList logOptions_;
    std::map<int, QString> failed_;
    std::function<void(const std::map<int, QString>&)> done_;
    bool running_ = false;
};
