/*
 * Keeps the current index in step with the task records as they come and go; none of these methods
 * emits Changed, so callers follow up with NotifyChanged.
 */
#include "core/TaskList.h"

#include <algorithm>

TTask* TTaskListModel::Current() const {
    if (current_ < 0 || current_ >= Count())
        return nullptr;
    return items_[size_t(current_)].get();
}

void TTaskListModel::Append(std::unique_ptr<TTask> task) {
    if (task)
        items_.push_back(std::move(task));
}

void TTaskListModel::Remove(int index) {
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    // With task 3 current, removing task 1 makes it 2, while removing task 4 changes nothing.
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
}

void TTaskListModel::Clear() {
    items_.clear();
    current_ = -1;
}

bool TTaskListModel::HasDvdTitles() const {
    return std::any_of(items_.begin(), items_.end(),
                       [](const std::unique_ptr<TTask>& t) { return t->SrcExt == QLatin1String("DVD"); });
}
