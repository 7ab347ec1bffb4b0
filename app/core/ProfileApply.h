// Giving tasks a profile: the profile's values copied into every task of the list, merged
// tasks and their parts too, with new size estimates.
#pragma once

#include <QString>

#include "core/OutputSettings.h"

class TProfileCatalogue;
class TTaskListModel;
struct TTask;

// One task (a merged task: its parts, its common size and summed estimate).
void ApplyProfileToTask(const TProfileCatalogue& catalogue, int index, TTask& task, bool dvdMode);
// Every task of the list. False (nothing changed) when index names no profile.
bool ApplyProfileToTasks(const TProfileCatalogue& catalogue, int index, TTaskListModel& tasks);

// A newly probed task's output fields from profile index (the plain MP4 profile that keeps
// every source value when index names none), its size estimate and its output name: the
// source's file name with "_" for ".", then "_Output_" + position (1 for the first of a list).
void FillNewTask(const TProfileCatalogue& catalogue, int index, TTask& task, int position);

// What a task's output is made of: its profile and the settings the dialog changes, with the
// automatic values as a conversion resolves them. A finished task whose output choice changed
// is to be converted again.
struct TOutputChoice {
    int ProfileIndex = 0;
    TOutputSettings Out;
    QString OutAspect;
    int OutVolume = 0;

    static TOutputChoice Of(const TTask& task);
    bool operator==(const TOutputChoice&) const = default;
};
// Clears Done (and the finished progress) when the task's output choice is no longer before.
void ReopenWhenChanged(TTask& task, const TOutputChoice& before);
