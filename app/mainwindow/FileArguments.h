// Files named when the program is started, and those a later copy hands over: they are added
// to the list as dropped files are.
#pragma once

#include <QStringList>

class TMainWindow;
namespace platform {
class TSingleInstance;
}

// The arguments that name existing regular files, as absolute paths (others are left out).
QStringList FileArguments(const QStringList& arguments);

// Adds the files once the window's events run and no import is going on.
void AddFiles(TMainWindow& window, const QStringList& files);

// A later copy's files are added and the window comes to the front.
void AcceptHandedOverFiles(platform::TSingleInstance& guard, TMainWindow& window);
