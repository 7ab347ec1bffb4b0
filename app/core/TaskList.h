// The task list the main window owns: the task records in display order, the current task,
// and whether the list holds DVD titles. Features change it and say so with NotifyChanged,
// which every view of the list follows. Main thread only.
#pragma once

#include <QObject>
#include <memory>

#include "core/Task.h"

class TTaskListModel : public QObject {
    Q_OBJECT
public:
    explicit TTaskListModel(QObject* parent = nullptr) : QObject(parent) {}

    TTaskList& Items() { return items_; }
    const TTaskList& Items() const { return items_; }
    int Count() const { return int(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TTask& At(int index) const { return *items_[size_t(index)]; }

    // -1 when no task is current.
    int CurrentIndex() const { return current_; }
    void SetCurrentIndex(int index) { current_ = index; }
    TTask* Current() const;

    void Append(std::unique_ptr<TTask> task);
    // Frees the task; the current index stays on the same task (-1 when it was removed).
    void Remove(int index);
    void Clear();

    // The list holds DVD titles (added by the DVD import), not files.
    bool DvdMode = false;
    // True when some task is a DVD title.
    bool HasDvdTitles() const;

    // Says that tasks were added, removed or changed.
    void NotifyChanged() { emit Changed(); }

signals:
    // Tasks were added, removed or changed: views repaint.
    void Changed();

private:
    TTaskList items_;
    int current_ = -1;
};
