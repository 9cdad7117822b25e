/*
 * Supplies the steady clock behind Clock::system() and builds sleepFor from a timed wait on a
 * condition that is never signalled.
 */
#include "threading/Clock.h"

namespace vondrel {

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                   TimePoint due, const std::function<bool()>& done) override {
        return changed.wait_until(lock, due, done);
    }
};

}  // namespace

void Clock::sleepFor(Duration duration) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate stays false, so a spurious wakeup cannot cut the sleep short.
    waitFor(lock, never, duration, [] { return false; });
}

Clock& Clock::system() {
    static SteadyClock clock;
    return clock;
}

}  // namespace vondrel
