/*
 * Checks that a thread's timer leeway can be set and put back, that a thread started from it
 * inherits the value, and that the runner's thread is left alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "threading/TimerSlack.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

// On a thread of its own, so the test runner's thread keeps its timing.
TEST(TimerSlack, TheLeewayIsPerThreadAndZeroRestoresTheDefault) {
    const std::optional<std::chrono::microseconds> runner = lateWakeupAllowance();
    if (!runner) {
        GTEST_SKIP() << "this system has no per-thread timer leeway";
    }
    // A failed ASSERT returns from this lambda only, so the join and the check after it still run.
    std::thread([] {
        const std::optional<std::chrono::microseconds> before = lateWakeupAllowance();
        ASSERT_TRUE(before);
        ASSERT_TRUE(allowLateWakeups(4700us));
        EXPECT_EQ(lateWakeupAllowance(), 4700us);

        std::optional<std::chrono::microseconds> child;
        std::thread([&child] { child = lateWakeupAllowance(); }).join();
        EXPECT_EQ(child, 4700us) << "a thread started from here inherits the leeway";

        // Zero does not mean no leeway here: it brings back the value held in before.
        ASSERT_TRUE(allowLateWakeups(0us));
        EXPECT_EQ(lateWakeupAllowance(), before);
    }).join();
    EXPECT_EQ(lateWakeupAllowance(), runner) << "other threads keep theirs";
}

}  // namespace
}  // namespace vondrel
