// The engine's hand-off to the main thread. A worker that synchronises blocks until the
// main thread has run its call; the main thread serves the queue from its event loop
// (woken through the installed wake-up) and from every engine wait it performs, so an
// engine wait on the main thread never deadlocks against a worker's event.
#pragma once

#include <functional>

namespace ravel {

// The thread that calls this becomes "the main thread" (by default: the first thread that
// touched the queue's state, i.e. the one running static initialisation).
void SetMainThread();
bool IsMainThread();

// Called from any thread each time a call is queued; the app posts a queued Qt call that
// runs CheckSynchronize. May be empty (a command-line front pumps the queue itself).
void SetSynchronizeWakeup(std::function<void()> wake);

// Runs call on the main thread and returns after it ran. On the main thread: runs at once.
// Exceptions thrown by call are rethrown in the caller.
void Synchronize(const std::function<void()>& call);

// Main thread only: runs every queued call. When none is queued, waits up to timeoutMs
// for one. Returns true when at least one call ran.
bool CheckSynchronize(int timeoutMs = 0);

// Main thread only: serves queued calls until done() holds. done is checked at the start and
// after every call served or wake-up; whoever makes it true calls WakeSynchronizeWait.
void ServeSynchronizeUntil(const std::function<bool()>& done);
// Any thread: the main thread's ServeSynchronizeUntil checks its condition again.
void WakeSynchronizeWait();

} // namespace ravel
