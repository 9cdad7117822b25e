/*
 * Runs routines on standard threads and gives out numeric handles for them. start() files a record
 * under a handle, and the thread marks that record as ended when its routine is done; waits, exit
 * codes and closing go by that mark. One mutex guards the map, the marks and the live count. One
 * condition variable announces both resumes and ends, so each waiter rechecks its own predicate.
 * Closing a handle or destroying the launcher lets go of a running thread without stopping it.
 */
#include "threading/ThreadLauncher.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "threading/MessagePump.h"

namespace vondrel {

namespace {

constexpr std::uint32_t kStillActive = 259;

struct LaunchedThread {
    std::thread thread;
    bool suspended = false;  // under LauncherState::mutex
    bool ended = false;      // under LauncherState::mutex
};

}  // namespace

// Shared with every launched thread, so a thread that outlives the launcher (closed and
// still running at shutdown) still has valid bookkeeping to report its end to.
struct LauncherState {
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<ThreadLauncher::Handle, std::shared_ptr<LaunchedThread>> threads;
    ThreadLauncher::Handle nextHandle = 1;
    // Runs from just before a thread is created until its routine ends, so suspended threads and
    // running ones with a closed handle are included.
    int live = 0;

    // Call with `mutex` held; the returned shared_ptr keeps the record usable after another thread
    // erases the handle.
    std::shared_ptr<LaunchedThread> find(ThreadLauncher::Handle handle) {
        auto it = threads.find(handle);
        return it == threads.end() ? nullptr : it->second;
    }
};

namespace {

// Destroying a std::thread that is still joinable terminates the process, so a record's thread is
// joined or detached here before the record is dropped.
void releaseThread(LaunchedThread& record, bool ended) {
    if (!record.thread.joinable()) {
        return;
    }
    // A routine that has returned is only unwinding: join it rather than leave it loose.
    if (ended && record.thread.get_id() != std::this_thread::get_id()) {
        record.thread.join();
    } else {
        record.thread.detach();
    }
}

}  // namespace

ThreadLauncher::ThreadLauncher(Clock& clock)
    : state_(std::make_shared<LauncherState>()), clock_(clock) {}

ThreadLauncher::~ThreadLauncher() {
    std::unordered_map<Handle, std::shared_ptr<LaunchedThread>> threads;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        threads.swap(state_->threads);
    }
    for (auto& [handle, record] : threads) {
        bool ended;
        {
            std::lock_guard<std::mutex> guard(state_->mutex);
            ended = record->ended;
        }
        releaseThread(*record, ended);
    }
}

ThreadLauncher::Handle ThreadLauncher::start(Routine routine, std::optional<std::int32_t> argument,
                                             std::uint64_t* threadId, bool suspended) {
    auto record = std::make_shared<LaunchedThread>();
    record->suspended = suspended;
    Handle handle;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        handle = state_->nextHandle++;
        // Counted before the thread exists, because a short routine may reach its own decrement
        // before start() goes on.
        ++state_->live;
    }
    const std::int32_t value = argument.value_or(0);
    auto state = state_;
    try {
        record->thread = std::thread([state, record, routine = std::move(routine), value] {
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                // A suspended start still creates the thread, which holds here until resume()
                // clears the flag.
                state->changed.wait(lock, [&] { return !record->suspended; });
            }
            try {
                routine(value);
            } catch (...) {
                // Nothing is reported; the thread simply ends.
            }
            {
                std::lock_guard<std::mutex> guard(state->mutex);
                record->ended = true;
                --state->live;
            }
            state->changed.notify_all();
        });
    } catch (...) {
        std::lock_guard<std::mutex> guard(state_->mutex);
        --state_->live;
        // Handles count up from 1, so 0 marks a failure; if the first start fails, the next one
        // gets 2.
        return 0;
    }
    if (threadId) {
        *threadId = std::hash<std::thread::id>{}(record->thread.get_id());
    }
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->threads.emplace(handle, std::move(record));
    return handle;
}

std::int32_t ThreadLauncher::suspend(Handle) {
    // Standard threads cannot be frozen from outside; answering the platform's failure value
    // keeps callers from believing the thread stopped. Only start(…, suspended) can hold one.
    return -1;
}

// Answers 1 for the first resume of a suspended start, 0 when repeated and -1 for an unknown
// handle.
std::int32_t ThreadLauncher::resume(Handle handle) {
    std::int32_t previous;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        auto record = state_->find(handle);
        if (!record) {
            return -1;
        }
        previous = record->suspended ? 1 : 0;
        record->suspended = false;
    }
    state_->changed.notify_all();
    return previous;
}

// A timeout of 0 waits without limit; false means an unknown handle or a timeout.
bool ThreadLauncher::waitFor(Handle handle, std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    auto record = state_->find(handle);
    if (!record) {
        return false;
    }
    auto ended = [&] { return record->ended; };
    const bool limited = timeoutMs != 0;
    const auto due = clock_.now() + std::chrono::milliseconds(timeoutMs);
    auto pump = messagePumpForThisThread();
    if (!pump) {
        if (!limited) {
            state_->changed.wait(lock, ended);
            return true;
        }
        return clock_.waitUntil(lock, state_->changed, due, ended);
    }
    // On the UI thread the wait is cut into slices with the pump run between them.
    constexpr std::chrono::milliseconds slice(5);
    while (!ended()) {
        // Checked once per slice, so a wait can overrun: with 12 ms and an instant pump the checks
        // fall at about 0, 5, 10 and 15 ms, and the last one gives up.
        if (limited && clock_.now() >= due) {
            return false;
        }
        // The pump may run code that calls this launcher again, and the mutex is not recursive.
        lock.unlock();
        pump();
        lock.lock();
        clock_.waitFor(lock, state_->changed, slice, ended);
    }
    return true;
}

bool ThreadLauncher::close(Handle handle) {
    std::shared_ptr<LaunchedThread> record;
    bool ended;
    {
        std::lock_guard<std::mutex> guard(state_->mutex);
        record = state_->find(handle);
        if (!record) {
            return false;
        }
        state_->threads.erase(handle);
        ended = record->ended;
    }
    // Done outside the lock, so a join does not hold up other callers.
    releaseThread(*record, ended);
    return true;
}

bool ThreadLauncher::getExitCode(Handle handle, std::uint32_t& code) {
    std::lock_guard<std::mutex> guard(state_->mutex);
    auto record = state_->find(handle);
    if (!record) {
        return false;
    }
    code = record->ended ? 0 : kStillActive;
    return true;
}

int ThreadLauncher::liveThreads() const {
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->live;
}

// Runs no message pump while it waits, unlike waitFor() on the UI thread.
bool ThreadLauncher::waitForAll(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return clock_.waitFor(lock, state_->changed, timeout, [this] { return state_->live == 0; });
}

}  // namespace vondrel
