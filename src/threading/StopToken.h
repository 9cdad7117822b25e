#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "threading/Clock.h"

namespace vondrel {

// A stop request that any thread may raise and any thread may wait on.
// StopToken::global() is the process-wide stop raised when the main window closes: every long
// wait (delay on a worker thread, the fan-out loops) and every network request in flight obey
// it. Per-view tokens (monitor workers) are separate instances. Once requested, a token stays
// requested; only tests reset the global one.
class StopToken {
  public:
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    static StopToken& global();

    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }

    // Waits up to `timeout` of `clock`'s time; answers true when the stop was requested before
    // or during it. A wait on any token also ends when the process-wide stop is requested.
    bool waitFor(std::chrono::milliseconds timeout, Clock& clock = Clock::system());
    // The same, until `clock` reaches `due`.
    bool waitUntil(Clock::TimePoint due, Clock& clock = Clock::system());
    // The same, and it also ends once `woken()` answers true (still answering whether the stop
    // was requested): for a wait that something other than a stop may cut short. Whoever makes
    // `woken()` true calls wake() after, so that the waiter looks again.
    bool waitUntil(Clock::TimePoint due, Clock& clock, const std::function<bool()>& woken);
    void wake();

    // Test seam: makes the global token usable again after a test requested it.
    void reset();

  private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace vondrel
