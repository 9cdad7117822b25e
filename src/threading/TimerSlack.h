#pragma once

#include <chrono>
#include <optional>

namespace vondrel {

// How late the operating system may end the calling thread's timed waits. A thread that sleeps
// through a pause of its own choosing (a monitor view between two frames) gains nothing from
// waking to the microsecond, and some leeway lets the system serve the timers of many such
// threads with one wake-up of an idle core, which on a virtual machine costs tens of
// microseconds each time. Waits that end because something happened (a socket is readable, a
// stop is requested) are not delayed. The implementation is chosen at build time
// (platform/TimerSlack_*.cpp).

// Lets this thread's timed waits end up to `slack` late; zero gives the thread back the leeway it
// started with. Threads it starts afterwards inherit the leeway. Answers false where the system
// has no such setting.
bool allowLateWakeups(std::chrono::microseconds slack);

// The leeway this thread's timed waits have now, or nothing where the system cannot tell.
std::optional<std::chrono::microseconds> lateWakeupAllowance();

}  // namespace vondrel
