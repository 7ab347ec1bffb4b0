/*
 * Decides what a preview opens for a task and which streams it plays. An ordinary source is opened
 * by its path, a DVD title through the reader and a "memory:" address. The stream choice starts
 * from the entry text at the task's chosen list index, whose closing number names the stream; -1
 * means that there is none to select.
 */
#include "core/PreviewSource.h"

#include <QFileInfo>

#include "core/ProbeText.h"
#include "core/Task.h"
#include "ravel/FFPlay.h"

namespace {

const QString kDisabled = QStringLiteral("Disabled");
const QString kAddSubtitle = QStringLiteral("Add subtitle");

QString ChosenSubtitle(const TTask& task) {
    // An index outside the list gives an empty text, which the callers treat as no choice.
    return task.SubtitleTracks.value(task.SubtitleIndex);
}

} // namespace

std::string TPreviewSource::Url(const TTask& task, bool dvdMode) {
    if (!dvdMode)
        return task.SourcePath.toStdString();
    // The reader must know the title before the player opens the address returned here.
    reader_.SetTitle(task.DvdDiscPath.toStdString(), task.DvdTitleSet, task.DvdStartSector);
    return "memory:" + std::to_string(adapter_.Identity()) + ":" +
           QFileInfo(task.DvdVobPath).fileName().toStdString();
}

bool DrawsTaskCues(const TTask& task, bool dvdMode) {
    if (!task.SubtitleCues || task.SubtitleCues->empty())
        return false;
    const QString entry = ChosenSubtitle(task);
    if (entry == kAddSubtitle)
        return true;
    return !dvdMode && task.SrcExt == QLatin1String("MKV") && task.SubtitleIndex > 0 && !entry.isEmpty() &&
           entry != kDisabled;
}

int ChosenAudioStream(const TTask& task) {
    const QString entry = task.AudioTracks.value(task.AudioIndex);
    if (entry == QLatin1String("None") || entry == QLatin1String("Default"))
        return -1;
    return EntryStreamNumber(entry, -1);
}

int ChosenSubtitleStream(const TTask& task, bool dvdMode) {
    const QString entry = ChosenSubtitle(task);
    if (entry.isEmpty() || entry == kDisabled || entry == kAddSubtitle || DrawsTaskCues(task, dvdMode))
        return -1;
    // An MKV's text stream whose cues could not be read: nothing is drawn for it.
    if (!dvdMode && task.SrcExt == QLatin1String("MKV"))
        return -1;
    return EntryStreamNumber(entry, -1);
}

void SelectTaskStreams(ravel::TCustomPlayer& player, const TTask& task, bool dvdMode) {
    // The two kinds differ on -1: for audio the call is skipped and the player keeps its stream,
    // while for subtitles -1 is passed on.
    if (const int audio = ChosenAudioStream(task); audio >= 0)
        player.SelectAudioStream(audio);
    player.SelectSubtitleStream(ChosenSubtitleStream(task, dvdMode));
}
