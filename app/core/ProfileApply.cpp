#include "core/ProfileApply.h"

#include "core/ProfileCatalogue.h"
#include "core/SizeEstimate.h"
#include "core/TaskList.h"

void ApplyProfileToTask(const TProfileCatalogue& catalogue, int index, TTask& task, bool dvdMode) {
    const TProfile& f = catalogue.Profile(index);
    if (task.Merged && !task.Parts.empty()) {
        for (auto& part : task.Parts) {
            catalogue.ApplyProfile(index, *part);
            part->OutSizeText =
                EstimateTaskSize(*part, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
        }
        int w = -1, h = -1;
        MergedOutputSize(task, w, h);
        task.OutSizeText = MergedSizeText(task);
        catalogue.ApplyProfile(index, task);
        if (f.Width == -1) {
            task.Out.Width = w;
            task.Out.Height = h;
        }
        return;
    }
    catalogue.ApplyProfile(index, task);
    task.OutSizeText = EstimateTaskSize(task, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
}

bool ApplyProfileToTasks(const TProfileCatalogue& catalogue, int index, TTaskListModel& tasks) {
    if (!catalogue.IsValid(index))
        return false;
    const bool dvd = tasks.HasDvdTitles();
    for (auto& task : tasks.Items())
        ApplyProfileToTask(catalogue, index, *task, dvd);
    return true;
}
