/*
 * Copies a profile's output values into tasks and refreshes their estimated size texts. For an
 * existing task the output choice is recorded, the profile applied and the choice compared again,
 * so that a finished task is reopened only when its output would differ. A merged task has its
 * parts filled first, as its own size is derived from them. A new task also gets an output name,
 * and plain MP4 settings when the profile cannot be applied.
 */
#include "core/ProfileApply.h"

#include <QFileInfo>

#include "core/ProfileCatalogue.h"
#include "core/SizeEstimate.h"
#include "core/Task.h"
#include "core/TaskList.h"

TOutputChoice TOutputChoice::Of(const TTask& task) {
    TOutputChoice c{task.ProfileIndex, task.Out, task.OutAspect, task.OutVolume};
    // In the form a conversion leaves them (the builder writes the source size for -1 and
    // its own spelling of the encoder names), so converting alone changes nothing.
    if (c.Out.Width == -1)
        c.Out.Width = ShownWidth(task);
    if (c.Out.Height == -1)
        c.Out.Height = ShownHeight(task);
    // The automatic spellings are cleared before lower-casing, because "Smart Fit" is matched with
    // its capitals. "-1", "Smart Fit" and an empty name then compare as equal.
    for (QString* name : {&c.Out.VideoEncoder, &c.Out.AudioEncoder}) {
        if (*name == QLatin1String("-1") || *name == QLatin1String("Smart Fit"))
            name->clear();
        *name = name->toLower();
    }
    c.Out.Ext = c.Out.Ext.toLower();
    return c;
}

// The caller must take before ahead of its edit; taken afterwards, it would equal the new state
// and the task would stay done.
void ReopenWhenChanged(TTask& task, const TOutputChoice& before) {
    if (!task.Done || TOutputChoice::Of(task) == before)
        return;
    task.Done = false;
    task.Progress = 0;
    task.ProgressText.clear();
}

namespace {

void ApplyTo(const TProfileCatalogue& catalogue, int index, TTask& task, bool dvdMode) {
    const TProfile& f = catalogue.Profile(index);
    if (task.Merged && !task.Parts.empty()) {
        for (auto& part : task.Parts) {
            catalogue.ApplyProfile(index, *part);
            part->OutSizeText =
                EstimateTaskSize(*part, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
        }
        // The joined size is read after the parts have the profile, and kept in locals because
        // applying the profile to the task itself rewrites its output fields.
        int w = -1, h = -1;
        MergedOutputSize(task, w, h);
        task.OutSizeText = MergedSizeText(task);
        catalogue.ApplyProfile(index, task);
        // The profile's width alone decides: at -1 both sides take the joined size, otherwise the
        // profile's own size stands.
        if (f.Width == -1) {
            task.Out.Width = w;
            task.Out.Height = h;
        }
        return;
    }
    catalogue.ApplyProfile(index, task);
    task.OutSizeText = EstimateTaskSize(task, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
}

} // namespace

void ApplyProfileToTask(const TProfileCatalogue& catalogue, int index, TTask& task, bool dvdMode) {
    const TOutputChoice before = TOutputChoice::Of(task);
    ApplyTo(catalogue, index, task, dvdMode);
    ReopenWhenChanged(task, before);
}

bool ApplyProfileToTasks(const TProfileCatalogue& catalogue, int index, TTaskListModel& tasks) {
    // The index is checked once here for the whole list. ApplyProfileToTask looks the profile up
    // without a check, so its other callers must pass a valid index.
    if (!catalogue.IsValid(index))
        return false;
    const bool dvd = tasks.HasDvdTitles();
    for (auto& task : tasks.Items())
        ApplyProfileToTask(catalogue, index, *task, dvd);
    return true;
}

void FillNewTask(const TProfileCatalogue& catalogue, int index, TTask& task, int position) {
    if (!catalogue.ApplyProfile(index, task)) {
        // No catalogue to copy from: the plain profile, which keeps every source value.
        task.ProfileIndex = -1;
        task.ProfileName = task.OutFormatName = QStringLiteral("MP4");
        task.Out.Ext = QStringLiteral(".mp4");
        task.Out.Width = task.Out.Height = task.Out.Channels = -1;
        task.Out.Video_Bitrate = task.Out.Sample_Rate = task.Out.Audio_Bitrate = -1;
        task.Out.Frame_Rate = -1;
        task.Out.AudioEncoder = task.Out.VideoEncoder = QStringLiteral("-1");
    }
    // Reads the rates back from the task, which holds them whether they came from the catalogue or
    // from the plain profile above.
    task.OutSizeText =
        EstimateTaskSize(task, task.Out.Audio_Bitrate, task.Out.Video_Bitrate, task.Out.VideoEncoder, false);

    QString base = QFileInfo(task.SourcePath).fileName();
    // Dots become underscores, the one before the extension included: "my.clip.avi" at position 3
    // is named "my_clip_avi_Output_3".
    base.replace('.', '_');
    task.OutputName = base + QStringLiteral("_Output_") + QString::number(position);
    task.OutputNameW = task.OutputName;
}
