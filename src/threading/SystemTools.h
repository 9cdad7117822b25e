#pragma once

#include <cstdint>
#include <functional>
#include <thread>

#include "threading/Clock.h"

namespace vondrel {

// `delay`: a wait that keeps the calling thread's messages flowing.
// On the thread registered with setMessagePump (the UI thread) the wait runs the pump
// repeatedly until the time is up, so the windows never freeze. On any other thread it is a
// plain timed wait that ends early when StopToken::global() is requested.
// Waits are measured in the clock given at construction.
class SystemTools {
  public:
    explicit SystemTools(Clock& clock = Clock::system()) : clock_(clock) {}

    Clock& clock() const { return clock_; }

    // unit: 0 or omitted milliseconds, 1 seconds, 2 minutes, 3 hours. Always answers true.
    bool delay(std::int64_t amount, int unit = 0);

    // Installs the message pump of the UI thread (the app passes one that processes Qt events).
    static void setMessagePump(std::function<void()> pump, std::thread::id uiThread);

  private:
    Clock& clock_;
};

}  // namespace vondrel
