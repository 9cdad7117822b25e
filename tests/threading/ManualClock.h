#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "TestWaits.h"
#include "threading/Clock.h"

namespace vondrel::testing {

// A clock that stands still until the test moves it. Threads that wait on it are counted, so
// a test can tell when every thread it expects is parked in a timed wait: with the clock
// standing still, nothing those threads do can happen until the next advance.
class ManualClock final : public Clock {
  public:
    TimePoint now() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return now_;
    }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                   TimePoint due, const std::function<bool()>& done) override {
        Waiter self{lock.mutex(), &changed, due};
        {
            std::lock_guard<std::mutex> guard(mutex_);
            waiters_.push_back(&self);
        }
        while (!done() && now() < due) {
            changed.wait(lock);
        }
        // Leave only once no advance is still waking us, so it never touches a gone waiter.
        lock.unlock();
        {
            std::unique_lock<std::mutex> guard(mutex_);
            notified_.wait(guard, [this] { return !advancing_; });
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
        }
        lock.lock();
        return done();
    }

    void advance(Duration step) {
        std::vector<Waiter*> waking;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            now_ += step;
            advancing_ = true;
            waking = waiters_;
        }
        for (Waiter* waiter : waking) {
            // Taking the waiter's mutex orders the new time before its next look at the clock.
            { std::lock_guard<std::mutex> held(*waiter->mutex); }
            waiter->changed->notify_all();
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            advancing_ = false;
        }
        notified_.notify_all();
    }

    // Threads now in a wait that the clock has not yet reached the end of.
    int parked() {
        std::lock_guard<std::mutex> guard(mutex_);
        return static_cast<int>(std::count_if(waiters_.begin(), waiters_.end(),
                                              [this](Waiter* w) { return w->due > now_; }));
    }

    // Waits (in real time, bounded) until at least `threads` threads are parked.
    bool settle(int threads) {
        return eventually([&] { return parked() >= threads; });
    }

    // Moves the clock on by `step` and waits until `threads` threads are parked again.
    bool advanceAndSettle(Duration step, int threads) {
        advance(step);
        return settle(threads);
    }

  private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* changed;
        TimePoint due;
    };

    std::mutex mutex_;
    std::condition_variable notified_;
    TimePoint now_{};
    bool advancing_ = false;
    std::vector<Waiter*> waiters_;
};

}  // namespace vondrel::testing
