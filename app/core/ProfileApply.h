// Giving tasks a profile: the profile's values copied into every task of the list, merged
// tasks and their parts too, with new size estimates.
#pragma once

class TProfileCatalogue;
class TTaskListModel;
struct TTask;

// One task (a merged task: its parts, its common size and summed estimate).
void ApplyProfileToTask(const TProfileCatalogue& catalogue, int index, TTask& task, bool dvdMode);
// Every task of the list. False (nothing changed) when index names no profile.
bool ApplyProfileToTasks(const TProfileCatalogue& catalogue, int index, TTaskListModel& tasks);
