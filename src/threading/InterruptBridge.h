#pragma once

#include <functional>
#include <memory>

namespace vondrel {

// Turns the platform's request to stop the program from outside (SIGINT and SIGTERM on POSIX;
// Ctrl+C, Ctrl+Break, closing the console and log-off or shutdown on Windows) into a call of
// `onInterrupt` on a thread the bridge owns, never inside a signal handler, so that the caller
// may hand the request on to its event loop. Each interrupt delivered gives one call.
//
// One bridge per process takes the interrupts; another made while it lives stays inactive.
// Destruction gives the platform's previous handling back and returns only once no call of
// `onInterrupt` is running or can start.
//
// The implementation is chosen at build time (platform/InterruptBridge_*.cpp).
class InterruptBridge {
  public:
    explicit InterruptBridge(std::function<void()> onInterrupt);
    ~InterruptBridge();
    InterruptBridge(const InterruptBridge&) = delete;
    InterruptBridge& operator=(const InterruptBridge&) = delete;

    // Whether this bridge took the interrupts.
    bool active() const { return state_ != nullptr; }

    // Sends this process the interrupt a terminal's Ctrl+C sends, through the platform's own
    // delivery. False when the platform cannot deliver one here (a Windows process without a
    // console of its own).
    static bool interruptSelf();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vondrel
