#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "threading/Clock.h"

namespace vondrel {

struct LauncherState;

// Starts threads on routines. Handles are opaque nonzero numbers, 0 on failure.
// `close` detaches the thread behind a handle; the launcher still counts the threads it started
// until they return, so shutdown can wait for detached operations to finish (waitForAll).
// Time-outs are measured in the clock given at construction.
class ThreadLauncher {
  public:
    using Handle = std::uintptr_t;
    using Routine = std::function<void(std::int32_t argument)>;

    explicit ThreadLauncher(Clock& clock = Clock::system());
    ~ThreadLauncher();
    ThreadLauncher(const ThreadLauncher&) = delete;
    ThreadLauncher& operator=(const ThreadLauncher&) = delete;

    Handle start(Routine routine, std::optional<std::int32_t> argument = std::nullopt,
                 std::uint64_t* threadId = nullptr, bool suspended = false);
    // A running thread cannot be suspended portably: always -1 (the platform's failure answer).
    std::int32_t suspend(Handle handle);
    std::int32_t resume(Handle handle);
    // timeout 0 = no limit; answers true when the thread ended.
    bool waitFor(Handle handle, std::uint32_t timeoutMs = 0);
    bool close(Handle handle);
    bool getExitCode(Handle handle, std::uint32_t& code);

    // Threads started by this launcher whose routine has not returned yet.
    int liveThreads() const;
    // Waits until every thread started by this launcher has returned; true when they all did.
    bool waitForAll(std::chrono::milliseconds timeout);

  private:
    std::shared_ptr<LauncherState> state_;
    Clock& clock_;
};

}  // namespace vondrel
