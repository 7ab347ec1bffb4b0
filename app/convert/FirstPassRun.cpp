/*
 * Queues first passes on a private encoder, runs them and reports failures under the caller's
 * keys. Add keeps keys_ in step with the encoder's task list, so the callbacks set in Start can
 * turn a task index back into its key. Failures gather in failed_ until the end event hands them
 * to the done callback.
 */
#include "convert/FirstPassRun.h"

#include "convert/EncoderArgs.h"

TFirstPassRun::~TFirstPassRun() {
    Stop();
    RemoveLogs();
}

bool TFirstPassRun::Add(int key, const ravel::TInputOptions& in, const ravel::TOutputOptions& second) {
    ravel::TOutputOptions first;
    if (!BuildFirstPass(second, first))
        return false;
    // Noted before the task is set up, so RemoveLogs covers this output even when adding it fails.
    logOptions_ << QString::fromStdString(second.Options);
    if (encoder_.Working())
        encoder_.ClearTasks();
    const int task = encoder_.AddTask(in.FileName, &in);
    if (task < 0 || encoder_.SetOutput(task, first.FileName, &first) < 0) {
        failed_[key] = QString::fromStdString(encoder_.LastErrorMessage());
        // A half-made task has to go, or later task indexes would no longer match the positions in
        // keys_.
        if (task >= 0)
            encoder_.RemoveTask(task);
        return true;
    }
    keys_.push_back(key);
    return true;
}

void TFirstPassRun::Start(int parallel, std::function<void(const std::map<int, QString>& failed)> done) {
    done_ = std::move(done);
    encoder_.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) {
        // An index of 0 or more ends one pass; a negative one ends the whole run.
        if (t.TaskIndex >= 0) {
            if ((!t.Completed || t.Failed) && t.TaskIndex < int(keys_.size())) {
                QString error = QString::fromStdString(t.ErrorText);
                failed_[keys_[size_t(t.TaskIndex)]] =
                    error.isEmpty() ? QStringLiteral("the first pass was stopped") : error;
            }
            return;
        }
        // Reset before the callback, which therefore sees Running() false and Empty() true.
        running_ = false;
        keys_.clear();
        const std::map<int, QString> failed = std::move(failed_);
        failed_.clear();
        if (done_)
            done_(failed);
    };
    encoder_.OnProgress = [this](ravel::TCustomEncoder&, ravel::TProgressInfo& p) {
        if (!OnProgress || p.TaskIndex < 0 || p.TaskIndex >= int(keys_.size()))
            return;
        const int key = keys_[size_t(p.TaskIndex)];
        p.TaskIndex = key;
        OnProgress(key, p);
    };
    running_ = true;
    if (keys_.empty()) {
        // Nothing could be added: the end follows at once.
        encoder_.OnTerminate(encoder_, ravel::TTerminateInfo{-1, true, false, {}});
        return;
    }
    // With 2 tasks, parallel 4 becomes 2 and parallel 0 becomes 1.
    encoder_.StartTask(std::max(1, std::min(parallel, encoder_.TaskCount())));
}

void TFirstPassRun::Stop() {
    if (running_)
        encoder_.Stop(true);
}

void TFirstPassRun::Clear() {
    if (running_)
        return;
    keys_.clear();
    failed_.clear();
    if (encoder_.TaskCount() > 0 || encoder_.Working())
        encoder_.ClearTasks();
}

void TFirstPassRun::RemoveLogs() {
    for (const QString& options : logOptions_)
        RemovePassLogs(options);
    logOptions_.clear();
}
