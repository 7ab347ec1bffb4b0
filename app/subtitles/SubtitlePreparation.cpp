/*
 * Turns a subtitle stream inside an MKV source into cues by way of a script file on disk, which
 * later previews and runs reuse. PrepareForRun passes tasks to PrepareTask, which looks for the
 * script at ExtractedPath, calls Extract if it is absent, and then loads the cues. The script's
 * existence alone counts as done, so Extract only puts a finished file under that name and
 * PrepareTask deletes one that cannot be read. All extractions share one encoder, whose task list
 * is cleared before and after each.
 */
#include "subtitles/SubtitlePreparation.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/AppHost.h"
#include "core/ContainerTracks.h"
#include "core/ProbeText.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "subtitles/SubtitleReader.h"

namespace {

const char* const kLoadFailed = "Subtitle is load failed.";

// Long source names still leave room for the key within a file name's 255 bytes.
constexpr int kNameChars = 80;

} // namespace

TSubtitlePreparation::TSubtitlePreparation(TAppHost& host) : host_(host) {}

bool TSubtitlePreparation::UsesEmbeddedStream(const TTask& task) {
    if (task.SrcExt != QLatin1String("MKV") || task.SubtitleIndex < 0 ||
        task.SubtitleIndex >= task.SubtitleTracks.size())
        return false;
    const QString& entry = task.SubtitleTracks[task.SubtitleIndex];
    return entry != QLatin1String("Disabled") && entry != QLatin1String("Add subtitle");
}

QString TSubtitlePreparation::ExtractedPath(const TTask& task) {
    const QFileInfo source(task.SourcePath);
    // The canonical path is empty for a source that does not exist; the absolute path then stands
    // in.
    const QString path =
        source.canonicalFilePath().isEmpty() ? source.absoluteFilePath() : source.canonicalFilePath();
    const QByteArray identity = path.toUtf8() + '\n' + QByteArray::number(source.size()) + '\n' +
                                QByteArray::number(source.lastModified().toMSecsSinceEpoch());
    const QString key =
        QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex().left(16));
    const int stream = EntryStreamNumber(task.SubtitleTracks.value(task.SubtitleIndex), -1);
    return DataFolder() + QStringLiteral("Subtitle/") + source.fileName().left(kNameChars) +
           QLatin1Char('.') + key + QLatin1Char('.') + QString::number(stream) + QStringLiteral(".ass");
}

bool TSubtitlePreparation::Extract(const TTask& task, const QString& target) {
    const int stream = EntryStreamNumber(task.SubtitleTracks.value(task.SubtitleIndex), -1);
    if (stream < 0 || !QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // Written beside the script and renamed when complete, so a failed or cut-off run never
    // leaves a script that later previews and runs would take as done.
    QString part = target;
    // "x.ass" becomes "x.part.ass": the name keeps its .ass ending because the output options name
    // no container format.
    part.insert(part.size() - 4, QStringLiteral(".part"));
    QFile::remove(part);

    encoder_.ClearTasks();
    const ravel::TInputOptions input;
    const int index = encoder_.AddTask(task.SourcePath.toStdString(), &input);
    if (index < 0)
        return false;
    ravel::TOutputOptions output;
    output.Options = " -c:s ass -map 0:" + std::to_string(stream);
    if (encoder_.SetOutput(index, part.toStdString(), &output) < 0) {
        encoder_.RemoveTask(index);
        return false;
    }

    TSubtitleWaitDialog wait(host_.Window());
    bool completed = false;
    // A position of 30 in a duration of 120 shows 25 percent; an unknown duration of 0 is skipped,
    // as it would divide by zero.
    encoder_.OnProgress = [&wait](ravel::TCustomEncoder&, ravel::TProgressInfo& p) {
        if (p.Duration > 0)
            wait.SetProgress(int(std::clamp<std::int64_t>(p.Position * 100 / p.Duration, 0, 100)));
    };
    encoder_.OnTerminate = [&wait, &completed](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) {
        // An index of 0 or more reports a task's result; a negative one closes the window.
        if (t.TaskIndex >= 0) {
            completed = t.Completed && !t.Failed;
            return;
        }
        // Queued: the end may come before the window's loop runs.
        QMetaObject::invokeMethod(&wait, &QDialog::reject, Qt::QueuedConnection);
    };
    encoder_.StartTask(1);
    // Blocks until the window closes. If that happens before a task reports success, completed
    // stays false and the partial file is dropped.
    wait.exec();
    encoder_.Stop(true);
    // Both callbacks hold references to locals of this call, so they must be detached before it
    // returns.
    encoder_.OnProgress = nullptr;
    encoder_.OnTerminate = nullptr;
    encoder_.ClearTasks();

    if (!completed || QFileInfo(part).size() <= 0) {
        QFile::remove(part);
        return false;
    }
    // QFile::rename does not overwrite, so an existing target has to go first.
    QFile::remove(target);
    return QFile::rename(part, target);
}

bool TSubtitlePreparation::PrepareTask(TTask& task) {
    if (!UsesEmbeddedStream(task))
        return true;
    const QString script = ExtractedPath(task);
    bool ok = QFileInfo::exists(script) || Extract(task, script);
    if (ok && !LoadSubtitleCues(task, script)) {
        // Unreadable: the next preview or run extracts it again.
        QFile::remove(script);
        ok = false;
    }
    if (!ok) {
        // When extraction failed, the task may still hold the cues of an earlier choice; an empty
        // list keeps those from being drawn.
        task.SubtitleCues = std::make_unique<TSubtitleCueList>();
        task.CueCursor = 0;
        ShowMessageDialog(QString::fromLatin1(kLoadFailed), 0, host_.Window());
    }
    return ok;
}

bool TSubtitlePreparation::PrepareForRun() {
    for (const std::unique_ptr<TTask>& task : host_.Tasks().Items()) {
        if (!task->Checked || task->Done || task->Downloading)
            continue;
        // A subtitle that goes in as a track is not drawn: nothing to extract for the run.
        if (task->Out.SoftSubs > 0 && !task->Merged &&
            !SubtitleTrackCodec(task->Out.Ext, task->SrcExt).isEmpty())
            continue;
        // Tasks prepared before a failure keep their cues and scripts, so a new attempt need not
        // extract them again.
        if (!PrepareTask(*task))
            return false;
    }
    return true;
}
