/*
 * Runs functions handed over by worker threads on the main thread, while each worker blocks until
 * its call has finished. Synchronize queues a pointer to a record on its own stack;
 * CheckSynchronize takes records out in order, runs them and signals completion.
 * ServeSynchronizeUntil repeats that until a condition holds. One mutex guards the queue, the wake
 * callback, the poke counter and the main thread's id.
 */
#include "ravel/Synchronize.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace ravel {
namespace {

struct PendingCall {
    const std::function<void()>* call;
    std::exception_ptr error;
    bool done = false;
};

struct SyncState {
    std::mutex lock;
    std::condition_variable queued; // main thread waits for work
    std::condition_variable ran;    // workers wait for their call
    std::deque<PendingCall*> queue;
    std::function<void()> wake;
    std::uint64_t pokes = 0; // WakeSynchronizeWait calls
    std::thread::id mainThread = std::this_thread::get_id();
};

SyncState& State() {
    static SyncState state;
    return state;
}

// Make sure the main thread is the one doing static initialisation.
[[maybe_unused]] const bool kTouched = (State(), true);

} // namespace

void SetMainThread() {
    std::lock_guard<std::mutex> g(State().lock);
    State().mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
    std::lock_guard<std::mutex> g(State().lock);
    return State().mainThread == std::this_thread::get_id();
}

void SetSynchronizeWakeup(std::function<void()> wake) {
    std::lock_guard<std::mutex> g(State().lock);
    State().wake = std::move(wake);
}

void Synchronize(const std::function<void()>& call) {
    // Queuing here would deadlock: the main thread would wait for a call that it has to run
    // itself.
    if (IsMainThread()) {
        call();
        return;
    }
    SyncState& s = State();
    PendingCall pending{&call, nullptr, false};
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> g(s.lock);
        s.queue.push_back(&pending);
        wake = s.wake;
    }
    s.queued.notify_all();
    // Uses a copy outside the lock, so the callback may itself call functions that take this
    // non-recursive mutex.
    if (wake)
        wake();
    std::unique_lock<std::mutex> g(s.lock);
    s.ran.wait(g, [&] { return pending.done; });
    if (pending.error)
        std::rethrow_exception(pending.error);
}

bool CheckSynchronize(int timeoutMs) {
    SyncState& s = State();
    std::unique_lock<std::mutex> g(s.lock);
    if (s.queue.empty() && timeoutMs > 0)
        s.queued.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !s.queue.empty(); });
    bool any = false;
    while (!s.queue.empty()) {
        PendingCall* p = s.queue.front();
        s.queue.pop_front();
        g.unlock();
        try {
            (*p->call)();
        } catch (...) {
            // Kept for the waiting worker, which rethrows it; the remaining queued calls still
            // run.
            p->error = std::current_exception();
        }
        g.lock();
        // Set under the lock and last: once the lock is released, the worker may return and its
        // record is gone.
        p->done = true;
        any = true;
        s.ran.notify_all();
    }
    return any;
}

void ServeSynchronizeUntil(const std::function<bool()>& done) {
    SyncState& s = State();
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> g(s.lock);
            // Read before done() runs, so a poke arriving in between is not lost: with seen 4 and
            // pokes now 5, the wait below returns at once.
            seen = s.pokes;
        }
        // Checked without the queue's lock: done may take the caller's own locks.
        if (done())
            return;
        {
            std::unique_lock<std::mutex> g(s.lock);
            s.queued.wait(g, [&] { return !s.queue.empty() || s.pokes != seen; });
        }
        CheckSynchronize(0);
    }
}

void WakeSynchronizeWait() {
    SyncState& s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        ++s.pokes;
    }
    s.queued.notify_all();
}

} // namespace ravel
