#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vondrel {

// The time that the pool's cycles, delays and fan-out pauses are measured in. Every timed
// wait of the threading code goes through one, so a test can hand in a clock that moves only
// when told and see each cycle happen, or not happen, without sleeping. Clock::system() is
// the steady clock; it is what everything uses unless a clock is given.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual TimePoint now() = 0;

    // Waits on `changed`, whose mutex `lock` holds, until `done()` holds or the clock reaches
    // `due`; answers done(). `lock` is held again on return.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                           TimePoint due, const std::function<bool()>& done) = 0;

    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 Duration duration, const std::function<bool()>& done) {
        return waitUntil(lock, changed, now() + duration, done);
    }

    // Blocks the calling thread until the clock has moved on by `duration`.
    void sleepFor(Duration duration);

    static Clock& system();
};

}  // namespace vondrel
