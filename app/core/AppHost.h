// What a feature of the converter is given to work with: the task list, the catalogue, the
// run's choices, the output folder and the window it belongs to. The main window implements
// it; features never reach each other or the main window's widgets.
#pragma once

#include <QString>

class QWidget;
class TProfileCatalogue;
class TTaskListModel;
struct TConvertChoices;
namespace ravel {
class TFFPlayer;
class TSDLLoader;
} // namespace ravel

class TAppHost {
public:
    virtual ~TAppHost() = default;

    virtual TTaskListModel& Tasks() = 0;
    virtual TProfileCatalogue& Catalogue() = 0;
    virtual TConvertChoices& Choices() = 0;
    // The output folder the user chose (the box under the list).
    virtual QString OutputFolder() const = 0;
    // The window dialogs belong to and centre on.
    virtual QWidget* Window() = 0;

    // Busy: an import runs, the wait window shows and the window's commands wait.
    virtual bool Busy() const = 0;
    virtual void SetBusy(bool busy) = 0;
    // A conversion runs: tasks cannot be edited, removed or added to the run.
    virtual bool Converting() const = 0;

    // The SDL the player and the completion sound share (loaded at start-up).
    virtual ravel::TSDLLoader& SDL() = 0;
    // The one player every preview of the program shares (the preview window, the editing
    // dialogs); one window uses it at a time and stops it before it closes.
    virtual ravel::TFFPlayer& Player() = 0;
};
