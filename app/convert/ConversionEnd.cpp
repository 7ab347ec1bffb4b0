// The end of a conversion run: finished and failed tasks, joining merged outputs, and the
// action chosen for after the run.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "convert/ConversionRun.h"
#include "convert/SilentWaveWriter.h"
#include "core/AppHost.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "platform/Power.h"

// Splits the encoder's end events: an index of zero or more is one task, numbered as in jobs_, and
// a negative one is the end of the whole encoder run. The same two paths serve a merged conversion
// twice, first for its parts and then for the joins, because JoinMergedOutputs refills jobs_ and
// starts the encoder again.
void TConversionRun::OnTerminate(const ravel::TTerminateInfo& t) {
    if (t.TaskIndex >= 0)
        OnTaskEnded(t);
    else
        OnRunEnded();
}

void TConversionRun::OnTaskEnded(const ravel::TTerminateInfo& t) {
    if (t.TaskIndex >= int(jobs_.size()))
        return;
    // While the wave writer is busy or the subtitle dialog is open, a completed task is no
    // conversion of the list, so no row is touched. The busy state is left as it is, because
    // OnRunEnded needs it to recognise the end of that same run.
    if (t.Completed && (waveWriter_->Busy() || (subtitleWait_ && subtitleWait_->isVisible())))
        return;
    TTaskListModel& tasks = host_.Tasks();
    TJob& j = jobs_[size_t(t.TaskIndex)];
    const QString written = QString::fromStdString(encoder_.GetOutputOptions(t.TaskIndex, 0).FileName);
    // An empty final name means the encoder wrote straight to the output's own name. Only a file
    // under a partial name goes through FinishPartialOutput.
    QString outputName = FinalNameOf(written);
    const bool partial = !outputName.isEmpty();
    if (!partial)
        outputName = written;
    QString reason = QString::fromStdString(t.ErrorText);
    bool ok = t.Completed && !t.Failed;
    if (partial) {
        bool keep = false;
        // This step can still turn a completed task into a failed one. It then fills reason for
        // the message, and keep spares the written file from the removal below.
        if (ok)
            ok = FinishPartialOutput(written, outputName, reason, keep);
        // A stopped or failed task leaves nothing behind.
        if (!ok && !keep)
            QFile::remove(written);
    }

    const bool hasTask = j.TaskNo >= 0 && j.TaskNo < tasks.Count();
    if (ok) {
        // Set before the parts are counted, so that the last part to end finds itself among the
        // ended ones.
        j.Ended = true;
        if (!hasTask)
            return;
        TTask& task = tasks.At(j.TaskNo);
        if (j.IsPart) {
            // Jobs of other tasks count as satisfied, so only this task's parts decide. With three
            // parts, the ends of the first two give false and the end of the third gives true.
            const bool all = std::all_of(jobs_.begin(), jobs_.end(), [&](const TJob& o) {
                return !(o.IsPart && o.TaskNo == j.TaskNo) || o.Ended;
            });
            if (all) {
                // Completed by the join.
                task.Done = false;
                // The row stops at 90 and stays not done, since the merged file does not exist
                // yet. The join's job has IsPart cleared and takes the branch below, which sets
                // 100.
                task.Progress = 90;
                task.ProgressText.clear();
            }
        } else {
            task.Done = true;
            task.Progress = 100;
            task.ProgressText.clear();
            lastOutputFile_ = outputName;
            ++finishedCount_;
            if (ReadSettingBool(setting::Sound))
                sound_.Play(host_.SDL(), ReadSetting(setting::SoundFile));
        }
    } else {
        if (TTask* record = JobRecord(t.TaskIndex)) {
            record->Progress = 0;
            record->ProgressText.clear();
        }
        // One failed part resets the whole merged row, even if its other parts were finished.
        if (j.IsPart && hasTask) {
            TTask& merged = tasks.At(j.TaskNo);
            merged.Progress = 0;
            merged.ProgressText.clear();
            // A join with a part missing would look whole: the merged task is not joined.
            DropMergedParts(merged);
            QFile::remove(written);
            outputName = merged.OutputNameW + merged.Out.Ext;
        }
    }
    tasks.NotifyChanged();
    // A task that was stopped is neither Failed nor Completed: its row is reset above, but it is
    // not counted and shows no message. Completed without ok means that finishing the partial file
    // failed.
    if (!ok && (t.Failed || t.Completed)) {
        ++failedCount_;
        QString text = QStringLiteral("Title ") + QFileInfo(outputName).fileName() + QStringLiteral("\r\r") +
                       QStringLiteral(" can not be convert, click 'Ok' button continue.");
        if (!reason.trimmed().isEmpty())
            text += QStringLiteral("\r\r") + reason.trimmed();
        ShowMessageDialog(text, 0, window_);
        emit LockControls(false);
    }
}

// Takes the group out of both lists together, because JoinMergedOutputs pairs the k-th set of part
// files with mergeGroups_[k]. With groups 0, 1 and 2 and a failure in 1, an entry left behind
// would give group 2's files the number of group 1. A second failing part of the same group finds
// nothing more to remove.
void TConversionRun::DropMergedParts(const TTask& merged) {
    partFiles_.erase(
        std::remove_if(partFiles_.begin(), partFiles_.end(),
                       [&](const QString& path) { return IsMergePart(path, merged.MergeGroup); }),
        partFiles_.end());
    const int group = mergeGroups_.indexOf(merged.MergeGroup);
    if (group >= 0)
        mergeGroups_.removeAt(group);
}

void TConversionRun::OnRunEnded() {
    // The end of a wave writer or subtitle run only clears its own state. encoderEnded_ stays as
    // it was, so the conversion is not taken for finished.
    if (waveWriter_->Busy()) {
        waveWriter_->ClearBusy();
        return;
    }
    if (subtitleWait_ && subtitleWait_->isVisible()) {
        subtitleWait_->close();
        return;
    }
    // Set before the check, so that whichever ends last closes the run: the encoder here, or the
    // last chunk run in OnChunkRunEnded.
    encoderEnded_ = true;
    // Tasks in pieces may still run: the run goes on until the last of them has ended.
    if (ChunksBusy())
        return;
    EndOfConversion();
}

void TConversionRun::EndOfConversion() {
    progressTimer_.stop();
    firstPasses_.RemoveLogs();
    TTaskListModel& tasks = host_.Tasks();
    if (tasks.DvdMode && !cancelled_ && DvdTitleLeft()) {
        // Tells the next Start that it continues this run. FinishRun sets it back to true.
        freshRun_ = false;
        // The next title starts once this event has been delivered.
        QMetaObject::invokeMethod(this, &TConversionRun::Start, Qt::QueuedConnection);
        return;
    }
    // A join needs at least two files. JoinMergedOutputs and JoinFailed both leave the list empty,
    // so the end of the join run arrives here again and goes on to FinishRun instead of joining a
    // second time.
    if (partFiles_.size() < 2) {
        FinishRun();
        return;
    }
    joinTimer_.start();
    progressTimer_.start();
}

bool TConversionRun::ChunksBusy() const {
    // With no chunk jobs this is false, so a run without pieces ends with the encoder alone.
    return std::any_of(chunkJobs_.begin(), chunkJobs_.end(), [](const TChunkJob& c) { return !c.Ended; });
}

// One chunk run at a time: each uses every core.
void TConversionRun::StartNextChunkRun() {
    // Walks the jobs in order and starts the first one that has not ended. Each end calls this
    // again, which is how the queue moves on; a job still busy stops the walk.
    for (size_t k = 0; k < chunkJobs_.size(); ++k) {
        TChunkJob& c = chunkJobs_[k];
        if (c.Ended)
            continue;
        if (c.Run->Busy())
            return;
        if (cancelled_) {
            c.Ended = true;
            continue;
        }
        // The callbacks keep the index and look the job up at each call, rather than holding a
        // reference into chunkJobs_. Started is emitted once per job, at its first progress.
        c.Run->OnProgress = [this, k] {
            if (!chunkJobs_[k].Started) {
                chunkJobs_[k].Started = true;
                emit Started();
            }
        };
        c.Run->OnFinished = [this, k](bool ok, const QString& error) {
            // Handled after the run's own call has returned: the next run may start from there.
            QMetaObject::invokeMethod(
                this, [this, k, ok, error] { OnChunkRunEnded(k, ok, error); }, Qt::QueuedConnection);
        };
        QString error;
        if (c.Run->Start(error))
            return;
        // OnFinished is not called when Start fails, so the end is reported from here. That call
        // also moves on to the next job, hence the return.
        OnChunkRunEnded(k, false, error);
        return;
    }
}

void TConversionRun::StopChunkRuns() {
    // cancelled_ has to be set before this is called: OnChunkRunEnded goes on to
    // StartNextChunkRun, which would otherwise start the next job while this one is being stopped.
    for (size_t k = 0; k < chunkJobs_.size(); ++k) {
        TChunkJob& c = chunkJobs_[k];
        if (c.Ended)
            continue;
        if (c.Run->Busy())
            c.Run->Stop(true);
        // Ended here rather than when the queued end arrives: the rows are reset at once.
        OnChunkRunEnded(k, false, QStringLiteral("stopped"));
    }
}

void TConversionRun::OnChunkRunEnded(size_t k, bool ok, const QString& error) {
    // A stopped run reports its end twice, once directly from StopChunkRuns and once through the
    // queued OnFinished. The first call sets Ended and the second is dropped here, so nothing is
    // counted or removed twice.
    if (k >= chunkJobs_.size() || chunkJobs_[k].Ended)
        return;
    TChunkJob& c = chunkJobs_[k];
    c.Ended = true;
    TTaskListModel& tasks = host_.Tasks();
    QString outputName = FinalNameOf(c.Written);
    QString reason = error;
    bool keep = false;
    if (ok)
        ok = FinishPartialOutput(c.Written, outputName, reason, keep);
    if (!ok && !keep)
        QFile::remove(c.Written);
    if (c.TaskNo >= 0 && c.TaskNo < tasks.Count()) {
        TTask& task = tasks.At(c.TaskNo);
        task.ProgressText.clear();
        if (ok) {
            task.Done = true;
            task.Progress = 100;
            lastOutputFile_ = outputName;
            ++finishedCount_;
            if (ReadSettingBool(setting::Sound))
                sound_.Play(host_.SDL(), ReadSetting(setting::SoundFile));
        } else {
            task.Progress = 0;
        }
    }
    tasks.NotifyChanged();
    // After a cancel the row is reset without a message and without counting a failure.
    if (!ok && !cancelled_) {
        ++failedCount_;
        QString text = QStringLiteral("Title ") + QFileInfo(outputName).fileName() + QStringLiteral("\r\r") +
                       QStringLiteral(" can not be convert, click 'Ok' button continue.");
        if (!reason.trimmed().isEmpty())
            text += QStringLiteral("\r\r") + reason.trimmed();
        ShowMessageDialog(text, 0, window_);
    }
    StartNextChunkRun();
    // A job that was just started has not ended, so the conversion goes on. If the encoder is
    // still working on its own tasks, OnRunEnded closes the run later.
    if (!ChunksBusy() && encoderEnded_)
        EndOfConversion();
}

// Back to idle: the part files go, Convert returns, and the chosen action follows a run that
// wrote something.
void TConversionRun::FinishRun() {
    EmptyMergeFolder();
    freshRun_ = true;
    emit Finished();
    emit LockControls(false);
    host_.Tasks().NotifyChanged();
    // Lets the handlers of the signals and pending window events run before the notification and
    // the chosen action.
    QCoreApplication::processEvents();
    if (!cancelled_)
        NotifyRunEnd();
    // Without an output file the run counts as cancelled, so no exit or shutdown follows it.
    // NotifyRunEnd comes before this, so a run in which every task failed is still announced.
    if (lastOutputFile_.isEmpty())
        cancelled_ = true;
    if (!cancelled_)
        AfterConversion();
}

// A join could not be set up: it and the joins after it are not made, their rows go back to
// unconverted, the user is told, and the joins already set up still run.
void TConversionRun::JoinFailed(int group, const QString& error) {
    partFiles_.clear();
    TTaskListModel& tasks = host_.Tasks();
    // Encoder tasks and jobs_ share their indices, so the task count is also the index of the
    // first job without a join. If the second of three joins fails, ready is 1: jobs 1 and 2 are
    // reset and job 0 stays. The caller must have removed its half-built task first, or it would
    // be counted as ready.
    const size_t ready = size_t(encoder_.TaskCount());
    for (size_t j = ready; j < jobs_.size(); ++j) {
        if (jobs_[j].TaskNo < 0 || jobs_[j].TaskNo >= tasks.Count())
            continue;
        TTask& task = tasks.At(jobs_[j].TaskNo);
        task.Progress = 0;
        task.PosUs = task.TotalUs = 0;
        task.ProgressText.clear();
    }
    jobs_.resize(std::min(ready, jobs_.size()));
    // With nothing to start, no end event will come, so the timer is stopped here and FinishRun is
    // called directly below. Clearing joinMode_ keeps AfterConversion from saying that tasks have
    // been merged.
    if (ready == 0) {
        progressTimer_.stop();
        joinMode_ = false;
    }
    tasks.NotifyChanged();
    ShowMessageDialog(
        QStringLiteral("The parts of \"Merge Item %1\" could not be joined into one file:\r").arg(group + 1) +
            error,
        0, window_);
    if (ready > 0)
        encoder_.StartTask(5);
    else
        FinishRun();
}

void TConversionRun::JoinMergedOutputs() {
    joinTimer_.stop();
    encoder_.SetPreviewBitmap(false);
    encoder_.ClearTasks();

    // One job per merged task: its first part's.
    TTaskListModel& tasks = host_.Tasks();
    std::vector<TJob> jobs;
    // Only the last job taken is compared, which relies on the parts of a task standing next to
    // each other: parts of tasks 2, 2, 2, 5, 5 give one job for 2 and one for 5.
    for (const TJob& j : jobs_) {
        if (!j.IsPart || (!jobs.empty() && jobs.back().TaskNo == j.TaskNo))
            continue;
        // A merged task whose part failed has nothing to join.
        if (j.TaskNo >= 0 && j.TaskNo < tasks.Count()) {
            const int group = tasks.At(j.TaskNo).MergeGroup;
            if (std::none_of(partFiles_.begin(), partFiles_.end(),
                             [group](const QString& path) { return IsMergePart(path, group); }))
                continue;
        }
        jobs.push_back(j);
    }
    for (TJob& j : jobs) {
        // With IsPart cleared, OnTaskEnded treats the join as an ordinary task and marks the row
        // done.
        j.IsPart = j.Started = j.Ended = false;
        if (j.TaskNo >= 0 && j.TaskNo < tasks.Count()) {
            TTask& task = tasks.At(j.TaskNo);
            task.Progress = 0;
            task.PosUs = 0;
            task.TotalUs = 0;
        }
    }
    jobs_ = jobs;

    QString folder = host_.OutputFolder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (int k = 0; !partFiles_.isEmpty(); ++k) {
        const QString first = partFiles_.front();
        // The key is what follows the first ten characters of the file name, up to the next dash:
        // "abcdefghij7-2.mpg" gives "7". Without a dash it is the whole rest, extension included.
        // Neighbouring files with equal keys go into one join, in list order.
        auto keyOf = [](const QString& path) {
            const QString name = QFileInfo(path).fileName();
            const int dash = name.indexOf(QLatin1Char('-'), 10);
            return dash < 0 ? name.mid(10) : name.mid(10, dash - 10);
        };
        const QString key = keyOf(first);
        // The group's own number is used for the name, so "Merge Item 3" keeps its number when an
        // earlier group was dropped.
        const int group = k < mergeGroups_.size() ? mergeGroups_[k] : k;
        const int task = encoder_.AddTask(first.toStdString());
        if (task < 0) {
            JoinFailed(group, QString::fromStdString(encoder_.LastErrorMessage()));
            return;
        }
        partFiles_.removeFirst();
        while (!partFiles_.isEmpty() && keyOf(partFiles_.front()) == key) {
            if (encoder_.AddInput(task, partFiles_.front().toStdString()) < 0) {
                const QString error = QString::fromStdString(encoder_.LastErrorMessage());
                // Removed before JoinFailed, which takes every remaining encoder task as a join
                // ready to run.
                encoder_.RemoveTask(task);
                JoinFailed(group, error);
                return;
            }
            partFiles_.removeFirst();
        }
        // The parts' own container: a DVD profile's parts are ".mpg" files.
        const QString ext = QLatin1Char('.') + QFileInfo(first).suffix();
        ravel::TOutputOptions out;
        // The streams are copied, not encoded again.
        out.Options = " -c:v copy -c:a copy";
        out.Join = true;
        out.FileName =
            UniqueOutputPath(folder, QStringLiteral("Merge Item ") + QString::number(group + 1), ext)
                .toStdString();
        // Changes out.FileName, so the name has to be read from out afterwards, for SetOutput as
        // well as for the removal on failure. OnTaskEnded later gives the file its final name.
        WriteUnderPartialName(out);
        if (encoder_.SetOutput(task, out.FileName, &out) < 0) {
            const QString error = QString::fromStdString(encoder_.LastErrorMessage());
            encoder_.RemoveTask(task);
            QFile::remove(QString::fromStdString(out.FileName));
            JoinFailed(group, error);
            return;
        }
    }
    partFiles_.clear();
    // Tasks whose join could not be set up have no encoder task: their jobs go.
    jobs_.resize(std::min<size_t>(jobs_.size(), size_t(encoder_.TaskCount())));
    encoder_.StartTask(5);
}

void TConversionRun::NotifyRunEnd() {
    // Nothing is announced while the user has the window in front, or when no task finished or
    // failed.
    if (window_->isActiveWindow() || finishedCount_ + failedCount_ == 0)
        return;
    // Three finished tasks and one failed give "3 tasks finished, 1 failed."; the failed part is
    // left out at zero.
    auto tasks = [](int n) { return n == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(n); };
    QString body = tasks(finishedCount_) + QStringLiteral(" finished");
    if (failedCount_ > 0)
        body += QStringLiteral(", %1 failed").arg(failedCount_);
    notifier_.Notify(QStringLiteral("Conversion done"), body + QLatin1Char('.'),
                     QStringLiteral("Open Destination Folder"));
}

void TConversionRun::OpenDestination() {
    const QString folder = ReadSetting(setting::OutputDIR);
    // The last output may have been moved or deleted since; then the folder is opened without a
    // file to point at.
    const bool file = !lastOutputFile_.isEmpty() && QFileInfo::exists(lastOutputFile_);
    if (OpenOutputFolder)
        OpenOutputFolder(folder, file ? lastOutputFile_ : QString());
}

void TConversionRun::AfterConversion() {
    switch (DoneAction()) {
    case daExit:
        closeTimer_.start();
        break;
    case daOpenFolder: {
        QString first;
        if (joinMode_) {
            first = QStringLiteral("Tasks have been merged!");
        } else {
            const TTaskList& items = host_.Tasks().Items();
            // Counts the checked rows standing at 100, not the tasks of this run alone. With none,
            // the question is shown without a first sentence.
            const auto done = std::count_if(items.begin(), items.end(), [](const std::unique_ptr<TTask>& t) {
                return t->Checked && t->Progress == 100;
            });
            if (done == 1)
                first = QStringLiteral("1 task has been finished.");
            else if (done > 1)
                first = QString::number(done) + QStringLiteral(" tasks has been finished.");
        }
        if (ShowMessageDialog(first + QStringLiteral("\r") +
                                  QStringLiteral("Do you want to open output folder?"),
                              1, window_) == TMessageDialog::ResultOK)
            OpenDestination();
        break;
    }
    case daExitAndOpen:
        OpenDestination();
        closeTimer_.start();
        break;
    case daRestart:
    case daShutDown:
        // Both actions share the call; its first argument tells a restart from a shutdown.
        platform::ShutdownComputer(DoneAction() == daRestart, SettingsFile());
        break;
    default:
        break;
    }
}
