#pragma once

#include <cstdint>
#include <functional>

#include "threading/StopToken.h"
#include "threading/SystemTools.h"
#include "threading/ThreadPool.h"

namespace vondrel {

class StopToken;

// The one pattern by which long commands use a pool: create, post each qualifying target while
// keeping fewer than maxPending tasks pending (10 ms waits), pause 10 ms after every target,
// drain with waits of drainMs, shut down. (postPauseMs replaces the 10 ms after each target;
// with pauseEvery above 1 the pause comes after every pauseEvery-th target instead, so that
// targets that run side by side, one of each of several subnets, share one pause.)
// Targets are 0 .. targetCount-1 in order. After StopToken::global() is requested nothing more is
// posted; the drain still waits for the tasks already posted (their requests are aborted by the
// same stop). A run given a `stop` of its own ends its posting and pauses at that one as well.
struct FanOut {
    ThreadPool::TaskRoutine task;
    std::int32_t maxPending = 10;
    std::int32_t targetCount = 0;
    std::function<bool(std::int32_t target)> qualifies;       // empty: every target qualifies
    std::function<std::int32_t(std::int32_t target)> second;  // empty: 0
    std::int32_t drainMs = 100;
    std::int64_t postPauseMs = 10;
    std::int32_t pauseEvery = 1;
    StopToken* stop = nullptr;  // besides the process-wide one; must outlive the run
    // Set to the first target not yet visited when posting ended (targetCount when all were).
    std::int32_t* postedUpTo = nullptr;
};

void runBoundedFanOut(ThreadPool& pool, SystemTools& tools, const FanOut& spec);

}  // namespace vondrel
