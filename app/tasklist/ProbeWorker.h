// The import worker: a few threads, each with its own decoder, that probe files side by side
// (as many at once as the machine has cores) and hand back what a task needs of its source.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Task.h"
#include "ravel/FFDecode.h"

class TProbeWorker {
public:
    TProbeWorker();
    ~TProbeWorker();
    TProbeWorker(const TProbeWorker&) = delete;
    TProbeWorker& operator=(const TProbeWorker&) = delete;

    // Probes path on a worker thread and hands the outcome to done on the receiver's thread:
    // the task (done owns it), or null and the short reason why the file cannot be used.
    // Outcomes may come in another order than the calls; the caller puts them in its order.
    void Probe(const QString& path, QObject* receiver, std::function<void(TTask*, const QString&)> done);

    // At most this many probes at once: the machine's cores, at least one.
    static int MaxThreads();

private:
    void Run(); // one worker thread

    std::mutex lock_; // guards the fields below
    std::condition_variable wake_;
    std::deque<std::function<void(ravel::TFFDecoder&)>> jobs_;
    std::vector<std::thread> threads_; // started as the work asks for them
    int idle_ = 0;
    bool quit_ = false;
    QImage music_; // the thumbnail of a source without pictures; read by every worker
};

// What the probe learns of one path: every source field of its task, or null and the short
// reason ("not a video or audio file", …) when the path cannot be used. Runs on the import worker.
std::unique_ptr<TTask> ProbeFile(ravel::TFFDecoder& dec, const QString& path, const QImage& music,
                                 QString* reason = nullptr);
