#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "CaptureServer.h"

namespace vondrel::test {

// Runs `stop` on a thread of its own once `server` has received its first request (or after
// 20 s), the way an operator's stop arrives while a request is in flight. secondsFromStopTo()
// joins that thread and tells how long after the stop the given moment came.
class StopWhenRequested {
  public:
    using Clock = std::chrono::steady_clock;

    StopWhenRequested(CaptureServer& server, std::function<void()> stop)
        : thread_([this, &server, stop = std::move(stop)] {
              server.waitForRequests(1, std::chrono::seconds(20));
              stoppedAt_ = Clock::now();
              stop();
          }) {}
    ~StopWhenRequested() { join(); }
    StopWhenRequested(const StopWhenRequested&) = delete;
    StopWhenRequested& operator=(const StopWhenRequested&) = delete;

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    double secondsFromStopTo(Clock::time_point moment) {
        join();
        return std::chrono::duration<double>(moment - stoppedAt_).count();
    }

  private:
    Clock::time_point stoppedAt_;
    std::thread thread_;
};

}  // namespace vondrel::test
