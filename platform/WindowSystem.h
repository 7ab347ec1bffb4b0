// The program's windows as other clients of the windowing system see them.
#pragma once

namespace platform {

// Waits until the X server has carried out every request of the program's windows so far
// (created, shown, moved), so that another client drawing into one of them (SDL, over a
// connection of its own) finds it as it is. Runs no events. Off X11 nothing is done.
void SyncWindowSystem();

} // namespace platform
