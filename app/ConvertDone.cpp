// The end of a conversion run: finished and failed tasks, joining merged outputs, and the
// action chosen for after the run.
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>

#include "CompletionSound.h"
#include "ConvertRun.h"
#include "EncoderArgs.h"
#include "Form_Tips.h"
#include "Form_WAVEFILE.h"
#include "Form_sub_wait.h"
#include "GlimButton.h"
#include "Ostrelin.h"
#include "Power.h"
#include "Setup.h"

// Handles two kinds of event: an index of 0 or more reports the end of one encoder task, a
// negative one the end of the whole run. The index is used directly in JobList, so that list and
// the encoder's tasks must stay in step.
void TOstrelin::FFEncoderTerminate(const ravel::TTerminateInfo& t) {
    TConvertState& c = *Conv;
    if (t.TaskIndex >= 0) {
        if (t.TaskIndex >= int(c.JobList.size()))
            return;
        TJob& j = c.JobList[size_t(t.TaskIndex)];
        if (t.Completed) {
            // While a silent wave is being written or the small wait window is up, the event is
            // not taken for the end of a list job.
            if (WaveBusy || Form_sub_wait().isVisible())
                return;
            j.Ended = true;
            if (j.TaskNo < 0 || j.TaskNo >= int(TaskList.size()))
                return;
            TDVDItem& task = *TaskList[size_t(j.TaskNo)];
            if (j.IsPart) {
                // j was marked as ended just above, so the last part to finish finds all its
                // siblings done. Jobs of other tasks count as satisfied.
                const bool all = std::all_of(c.JobList.begin(), c.JobList.end(), [&](const TJob& o) {
                    return !(o.IsPart && o.TaskNo == j.TaskNo) || o.Ended;
                });
                if (all) {
                    // Completed by the join.
                    task.Done = false;
                    task.Progress = 90;
                    task.ProgressText.clear();
                }
            } else {
                task.Done = true;
                task.Progress = 100;
                task.ProgressText.clear();
                // Set for whole tasks and joins, not for parts. If it is still empty when the run
                // ends, nothing was completed and the run is treated as cancelled.
                c.LastOutputFile =
                    QString::fromStdString(c.FFEncoder.GetOutputOptions(t.TaskIndex, 0).FileName);
                if (SettingSound())
                    c.Sound.Play(PlayerSDL, SettingSoundFile());
            }
        } else {
            if (TDVDItem* record = JobRecord(t.TaskIndex)) {
                record->Progress = 0;
                record->ProgressText.clear();
            }
            // For a part, JobRecord returned the part itself, so the list row of the merged task
            // is reset separately.
            if (j.IsPart && j.TaskNo >= 0 && j.TaskNo < int(TaskList.size())) {
                TaskList[size_t(j.TaskNo)]->Progress = 0;
                TaskList[size_t(j.TaskNo)]->ProgressText.clear();
            }
        }
        RepaintList();
        if (t.Failed) {
            const QString name =
                QFileInfo(QString::fromStdString(c.FFEncoder.GetOutputOptions(t.TaskIndex, 0).FileName))
                    .fileName();
            ShowTips(QStringLiteral("Title ") + name + QStringLiteral("\r\r") +
                         QStringLiteral(" can not be convert, click 'Ok' button continue."),
                     0);
            RestoreSnapshot();
        }
        return;
    }

    // The whole run has ended.
    if (WaveBusy) {
        WaveBusy = false;
        return;
    }
    TForm_sub_wait& subWait = Form_sub_wait();
    if (subWait.isVisible()) {
        subWait.close();
        return;
    }
    // Stopped before the next DVD title is queued, because run_buttonClick turns away a click
    // while the encoder works and this timer is active.
    c.Timer1.stop();
    const bool titleLeft =
        std::any_of(TaskList.begin(), TaskList.end(),
                    [](const std::unique_ptr<TDVDItem>& x) { return x->Checked && !x->Done; });
    if (DvdMode && !c.RunCancelled && titleLeft) {
        // Tells run_buttonClick that it continues a run, so it keeps the merge list and folder,
        // skips the DVD analysis and takes no new snapshot.
        c.FreshRun = false;
        // The next title starts once this event has been delivered.
        QMetaObject::invokeMethod(this, &TOstrelin::run_buttonClick, Qt::QueuedConnection);
        return;
    }
    // Fewer than two part files leave nothing to join. A finished join ends here too, since
    // Timer_mergeTimer empties the list, and so does a cancelled run, whose list was cleared.
    if (c.ListBox_merge.size() < 2) {
        EmptyMergeFolder();
        c.FreshRun = true;
        run_button->show();
        run_button->setEnabled(true);
        cancel_button->hide();
        cancel_button->setEnabled(false);
        RestoreSnapshot();
        RepaintList();
        QCoreApplication::processEvents();
        // A run without a completed output counts as cancelled, so the program does not exit or
        // shut the computer down after it.
        if (c.LastOutputFile.isEmpty())
            c.RunCancelled = true;
        if (!c.RunCancelled)
            AfterConversion();
        return;
    }
    // The join is set up when this single shot fires, after the present event has returned. Timer1
    // was stopped above and is needed again to show the join's progress.
    c.Timer_merge.start();
    c.Timer1.start();
}

void TOstrelin::Timer_mergeTimer() {
    TConvertState& c = *Conv;
    c.Timer_merge.stop();
    c.FFEncoder.SetPreviewBitmap(false);
    c.FFEncoder.ClearTasks();

    // One job per merged task: its first part's.
    std::vector<TJob> jobs;
    // run_buttonClick adds all parts of a task in one go, so they are neighbours and comparing
    // with the last kept job is enough. Whole tasks are dropped, because the new encoder tasks are
    // joins alone.
    for (const TJob& j : c.JobList) {
        if (!j.IsPart || (!jobs.empty() && jobs.back().TaskNo == j.TaskNo))
            continue;
        jobs.push_back(j);
    }
    for (TJob& j : jobs) {
        // From here the job counts as a whole task, so FFEncoderTerminate marks the list task done
        // when the join ends and Timer1Timer takes its progress directly.
        j.IsPart = j.Started = j.Ended = false;
        if (j.TaskNo >= 0 && j.TaskNo < int(TaskList.size())) {
            TDVDItem& task = *TaskList[size_t(j.TaskNo)];
            task.Progress = 0;
            task.PosUs = 0;
            task.TotalUs = 0;
        }
    }
    c.JobList = jobs;

    QString folder = Edit1->text();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    for (int k = 0; !c.ListBox_merge.isEmpty(); ++k) {
        const QString first = c.ListBox_merge.front();
        // The key is the file name from its 11th character up to the next dash:
        // "0123456789ab-1.mp4" gives "ab". Without a dash it runs to the end of the name,
        // extension included.
        auto keyOf = [](const QString& path) {
            const QString name = QFileInfo(path).fileName();
            const int dash = name.indexOf(QLatin1Char('-'), 10);
            return dash < 0 ? name.mid(10) : name.mid(10, dash - 10);
        };
        const QString key = keyOf(first);
        // The first file of a key opens the encoder task and the following files with the same key
        // become its further inputs. This relies on the files of one group lying next to each
        // other in the list.
        const int task = c.FFEncoder.AddTask(first.toStdString());
        if (task < 0)
            return;
        c.ListBox_merge.removeFirst();
        while (!c.ListBox_merge.isEmpty() && keyOf(c.ListBox_merge.front()) == key) {
            if (c.FFEncoder.AddInput(task, c.ListBox_merge.front().toStdString()) < 0)
                return;
            c.ListBox_merge.removeFirst();
        }
        // MergeGroups got one entry per merged task in the order the parts were added, so the k-th
        // join takes the k-th entry. Group 0 is named "Merge Item 1".
        const int group = k < c.MergeGroups.size() ? c.MergeGroups[k] : k;
        // The parts' own container: a DVD profile's parts are ".mpg" files.
        const QString ext = QLatin1Char('.') + QFileInfo(first).suffix();
        ravel::TOutputOptions out;
        // The streams are copied, not encoded again, so the parts must already agree in format;
        // run_buttonClick gives them common rates for this.
        out.Options = " -c:v copy -c:a copy";
        out.Join = true;
        const QString path =
            UniqueOutputPath(folder, QStringLiteral("Merge Item ") + QString::number(group + 1), ext);
        if (c.FFEncoder.SetOutput(task, path.toStdString(), &out) < 0) {
            c.FFEncoder.RemoveTask(task);
            return;
        }
    }
    c.ListBox_merge.clear();
    // Tasks whose join could not be set up have no encoder task: their jobs go.
    c.JobList.resize(std::min<size_t>(c.JobList.size(), size_t(c.FFEncoder.TaskCount())));
    c.FFEncoder.StartTask(5);
}

void TOstrelin::OpenDestination() {
    TConvertState& c = *Conv;
    const QString folder = SettingOutputDIR();
    // A file moved or deleted since the run is passed on as an empty name, and the default handler
    // then opens just the folder.
    const bool file = !c.LastOutputFile.isEmpty() && QFileInfo::exists(c.LastOutputFile);
    if (c.OpenOutputFolder)
        c.OpenOutputFolder(folder, file ? c.LastOutputFile : QString());
}

// Reached when the run was not cancelled and produced at least one output.
void TOstrelin::AfterConversion() {
    TConvertState& c = *Conv;
    switch (DoneAction()) {
    case daExit:
        // The window closes a second later through this timer, after the present event has been
        // handled.
        c.Timer_close.start();
        break;
    case daOpenFolder: {
        QString first;
        if (c.JoinMode) {
            first = QStringLiteral("Tasks have been merged!");
        } else {
            // Counts checked tasks at 100%, which may include ones finished in an earlier run.
            // With a count of 0 the question is asked without a first sentence.
            const auto done =
                std::count_if(TaskList.begin(), TaskList.end(), [](const std::unique_ptr<TDVDItem>& t) {
                    return t->Checked && t->Progress == 100;
                });
            if (done == 1)
                first = QStringLiteral("1 task has been finished.");
            else if (done > 1)
                first = QString::number(done) + QStringLiteral(" tasks has been finished.");
        }
        if (ShowTips(first + QStringLiteral("\r") + QStringLiteral("Do you want to open output folder?"),
                     1) == TForm_Tips::ResultOK)
            OpenDestination();
        break;
    }
    case daExitAndOpen:
        OpenDestination();
        c.Timer_close.start();
        break;
    // Both entries share one call; its first argument tells a restart from a shutdown.
    case daRestart:
    case daShutDown:
        platform::ShutdownComputer(DoneAction() == daRestart, SettingsFile());
        break;
    default:
        break;
    }
}
