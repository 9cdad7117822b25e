#include "threading/TimerSlack.h"

namespace vondrel {

// Windows lets only waitable timers declare a tolerable delay; the pauses here are waits on
// condition variables, which have no such setting, so they keep the system's timing.
bool allowLateWakeups(std::chrono::microseconds) {
    return false;
}

std::optional<std::chrono::microseconds> lateWakeupAllowance() {
    return std::nullopt;
}

}  // namespace vondrel
