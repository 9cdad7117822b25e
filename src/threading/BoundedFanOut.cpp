#include "threading/BoundedFanOut.h"

#include <chrono>

#include "threading/StopToken.h"

namespace vondrel {

namespace {

constexpr std::int32_t kDefaultMaxPending = 10;
constexpr std::int64_t kPostPauseMs = 10;

// Once the global stop is raised a worker-thread delay returns at once; this keeps the loops
// that still have to wait for running tasks from spinning.
void waitAfterStop(SystemTools& tools, std::int64_t ms) {
    tools.delay(ms);
    if (StopToken::global().requested()) {
        tools.clock().sleepFor(std::chrono::milliseconds(10));
    }
}

}  // namespace

void runBoundedFanOut(ThreadPool& pool, SystemTools& tools, const FanOut& spec) {
    const auto stopped = [&spec] {
        return StopToken::global().requested() || (spec.stop != nullptr && spec.stop->requested());
    };
    // A run's own stop ends its pauses early too; without one, the pause is the tools' delay.
    const auto pause = [&](std::int64_t ms) {
        if (spec.stop != nullptr) {
            spec.stop->waitFor(std::chrono::milliseconds(ms), tools.clock());
        } else {
            tools.delay(ms);
        }
    };
    // The same bound the pool applies; with a bound below 1 the throttle would never open.
    const std::int32_t bound = spec.maxPending < 1 ? kDefaultMaxPending : spec.maxPending;
    pool.create(spec.task, bound);
    std::int32_t target = 0;
    for (; target < spec.targetCount && !stopped(); ++target) {
        while (pool.pendingCount() >= bound && !stopped()) {
            pause(kPostPauseMs);
        }
        if (stopped()) {
            break;
        }
        if (!spec.qualifies || spec.qualifies(target)) {
            pool.post(target, spec.second ? spec.second(target) : 0);
        }
        if (spec.postPauseMs > 0 && (spec.pauseEvery <= 1 || (target + 1) % spec.pauseEvery == 0)) {
            pause(spec.postPauseMs);
        }
    }
    if (spec.postedUpTo != nullptr) {
        *spec.postedUpTo = target;
    }
    // pending counts running tasks too, so this ends only after the last routine returned.
    while (pool.pendingCount() > 0) {
        waitAfterStop(tools, spec.drainMs);
    }
    pool.shutdown(false);
}

}  // namespace vondrel
