#include "threading/SystemTools.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "threading/MessagePump.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

// Far enough for any real wait, near enough that clock arithmetic cannot overflow.
constexpr std::int64_t kLongestWaitMs = 100LL * 365 * 24 * 3600 * 1000;

std::int64_t toMilliseconds(std::int64_t amount, int unit) {
    static constexpr std::int64_t factors[] = {1, 1000, 60000, 3600000};
    const std::int64_t factor = (unit >= 0 && unit <= 3) ? factors[unit] : 1;
    if (amount <= 0) {
        return 0;
    }
    if (amount > kLongestWaitMs / factor) {
        return kLongestWaitMs;
    }
    return amount * factor;
}

}  // namespace

bool SystemTools::delay(std::int64_t amount, int unit) {
    const std::chrono::milliseconds wait(toMilliseconds(amount, unit));
    auto pump = messagePumpForThisThread();
    if (!pump) {
        StopToken::global().waitFor(wait, clock_);
        return true;
    }
    // Short slices between pump runs keep the windows responsive during the wait.
    constexpr std::chrono::milliseconds slice(5);
    const auto due = clock_.now() + wait;
    for (;;) {
        pump();
        const auto now = clock_.now();
        if (now >= due) {
            break;
        }
        clock_.sleepFor(std::min<Clock::Duration>(slice, due - now));
    }
    return true;
}

void SystemTools::setMessagePump(std::function<void()> pump, std::thread::id uiThread) {
    registerMessagePump(std::move(pump), uiThread);
}

}  // namespace vondrel
