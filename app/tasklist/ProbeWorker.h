// The import worker: one thread with its own decoder that probes files one at a time and
// hands back what a task needs of its source.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "core/Task.h"
#include "ravel/FFDecode.h"

class TProbeWorker {
public:
    TProbeWorker();
    ~TProbeWorker();
    TProbeWorker(const TProbeWorker&) = delete;
    TProbeWorker& operator=(const TProbeWorker&) = delete;

    // Probes path on the worker and hands the outcome to done on the receiver's thread: the
    // task (done owns it), or null and the short reason why the file cannot be used.
    void Probe(const QString& path, QObject* receiver, std::function<void(TTask*, const QString&)> done);

private:
    QThread thread_;
    QObject context_; // lives on thread_
    ravel::TFFDecoder decoder_;
    QImage music_; // the thumbnail of a source without pictures
};

// What the probe learns of one path: every source field of its task, or null and the short
// reason ("not a video or audio file", …) when the path cannot be used. Runs on the import worker.
std::unique_ptr<TTask> ProbeFile(ravel::TFFDecoder& dec, const QString& path, const QImage& music,
                                 QString* reason = nullptr);
