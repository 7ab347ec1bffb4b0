// What the download work needs from the rest of the program, given by the main window: the
// probe of a file as adding files does it, the profile's output fields, the source
// information window, and how the list and the merge arrangement let go of a file.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QObject;
struct TTask;

struct TDownloadServices {
    // Probes path off the main thread as an added file is probed; done gets its task (null
    // when the file cannot be used) on receiver's thread, unless receiver is gone by then.
    std::function<void(const QString& path, QObject* receiver,
                       std::function<void(std::unique_ptr<TTask>)> done)>
        ProbeFile;
    // The task's output fields from the current profile, its estimate and its output name.
    std::function<void(TTask& task)> FillFromProfile;
    // A task joined the list or a download became an ordinary task: the list, its commands
    // and the settings dialog follow.
    std::function<void()> TasksChanged;
    // The source information window over the file sourcePath names when it is activated.
    std::function<void(std::function<QString()> sourcePath)> ShowSourceInfo;
    // A downloaded file was deleted: the list's tasks of it go (not while a conversion runs)
    // and so does its clip in the merge arrangement.
    std::function<void(const QString& path)> ForgetFile;
};
