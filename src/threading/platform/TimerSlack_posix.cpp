#include "threading/TimerSlack.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vondrel {

bool allowLateWakeups(std::chrono::microseconds slack) {
#if defined(__linux__)
    // The setting is per thread; 0 gives the thread back the slack it started with.
    const unsigned long nanoseconds =
        slack.count() > 0 ? static_cast<unsigned long>(slack.count()) * 1000UL : 0UL;
    return prctl(PR_SET_TIMERSLACK, nanoseconds, 0UL, 0UL, 0UL) == 0;
#else
    (void)slack;
    return false;
#endif
}

std::optional<std::chrono::microseconds> lateWakeupAllowance() {
#if defined(__linux__)
    const int nanoseconds = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    if (nanoseconds < 0) {
        return std::nullopt;
    }
    return std::chrono::microseconds(nanoseconds / 1000);
#else
    return std::nullopt;
#endif
}

}  // namespace vondrel
