#include "threading/BoundedFanOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ManualClock.h"
#include "TestWaits.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::ManualClock;

// The driver and the pool's manager both wait on the test's clock: with both parked and the
// clock standing still, nothing is posted and no worker is started.
constexpr int kClockThreads = 2;

class BoundedFanOutTest : public ::testing::Test {
  protected:
    // A test that failed half-way still lets its fan-out end, so no thread outlives it.
    ~BoundedFanOutTest() override {
        gate.open();
        if (driver.joinable()) {
            runUntil([&] { return returned.load(); });
            driver.join();
        }
        StopToken::global().reset();
    }

    // Runs the fan-out on its own thread; the test moves the clock.
    void start(const FanOut& spec) {
        driver = std::thread([this, spec] {
            runBoundedFanOut(pool, tools, spec);
            returned = true;
        });
    }
    // Moves the clock one post pause at a time until the condition holds.
    bool runUntil(const std::function<bool()>& condition) {
        return eventually([&] {
            if (condition()) {
                return true;
            }
            clock.advance(10ms);
            return false;
        });
    }
    // `cycles` pauses with every clock thread parked after each; answers the highest pending
    // count seen at those quiet points.
    int quietCycles(int cycles) {
        int highest = 0;
        for (int i = 0; i < cycles; ++i) {
            EXPECT_TRUE(clock.advanceAndSettle(10ms, kClockThreads));
            highest = std::max(highest, pool.pendingCount());
        }
        return highest;
    }
    void finish() {
        EXPECT_TRUE(runUntil([&] { return returned.load(); }));
        driver.join();
    }

    ManualClock clock;
    ThreadPool pool{clock};
    SystemTools tools{clock};
    Gate gate;  // the tests' tasks wait here
    std::thread driver;
    std::atomic<bool> returned{false};
};

TEST_F(BoundedFanOutTest, MoreTargetsThanTheBoundNeverHaveMoreThanItPending) {
    std::vector<std::atomic<int>> runs(40);
    std::atomic<int> started{0};
    FanOut spec;
    spec.maxPending = 6;
    spec.targetCount = 40;
    spec.drainMs = 10;
    spec.task = [&](std::int32_t target, std::int32_t second) {
        ++started;
        gate.wait();
        runs[target] += 1 + second;
    };
    start(spec);
    ASSERT_TRUE(clock.settle(kClockThreads));
    // Far more pauses than the targets need: only the throttle keeps them from being posted.
    EXPECT_EQ(quietCycles(100), 6);
    EXPECT_EQ(pool.pendingCount(), 6);
    EXPECT_TRUE(eventually([&] { return started.load() == 6; }));
    gate.open();
    finish();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
    }
    EXPECT_EQ(pool.status(), 3);
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == -1; }));
}

TEST_F(BoundedFanOutTest, PostsOnlyQualifyingTargetsAndHoldsAtTheBound) {
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    std::atomic<int> started{0};
    std::atomic<int> offered{0};
    FanOut spec;
    spec.maxPending = 4;
    spec.targetCount = 30;
    spec.drainMs = 10;
    spec.qualifies = [&](std::int32_t target) {
        ++offered;
        return target % 2 == 0;
    };
    spec.second = [](std::int32_t target) { return target * 10; };
    spec.task = [&](std::int32_t target, std::int32_t second) {
        ++started;
        gate.wait();
        std::lock_guard<std::mutex> guard(mutex);
        seen.emplace_back(target, second);
    };
    start(spec);
    ASSERT_TRUE(runUntil([&] { return started.load() == 4; }));
    ASSERT_TRUE(clock.settle(kClockThreads));
    const int offeredAtTheBound = offered.load();
    EXPECT_EQ(offeredAtTheBound, 7);  // targets 0 to 6, four of them even
    quietCycles(50);
    EXPECT_EQ(offered.load(), offeredAtTheBound);  // held before the next target is asked
    EXPECT_EQ(started.load(), 4);
    EXPECT_EQ(pool.pendingCount(), 4);
    gate.open();
    finish();
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(seen.size(), 15u);
    std::sort(seen.begin(), seen.end());
    for (std::int32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(seen[i], std::make_pair(2 * i, 20 * i));
    }
}

// One pause after every target, or with pauseEvery one per group of targets that run side by
// side (host h of several subnets).
TEST_F(BoundedFanOutTest, PausesOneIntervalAfterEveryTargetOrEveryGroup) {
    for (const std::int32_t group : {1, 3}) {
        SCOPED_TRACE(group);
        std::atomic<int> offered{0};
        FanOut spec;
        spec.maxPending = 100;
        spec.targetCount = 3 * group;
        spec.pauseEvery = group;
        spec.drainMs = 10;
        spec.qualifies = [&](std::int32_t) {
            ++offered;
            return false;
        };
        spec.task = [](std::int32_t, std::int32_t) {};
        returned = false;
        start(spec);
        for (int expected = group; expected <= 3 * group; expected += group) {
            ASSERT_TRUE(clock.settle(kClockThreads));
            EXPECT_EQ(offered.load(), expected);
            clock.advance(10ms);
        }
        finish();
        EXPECT_EQ(offered.load(), 3 * group);
    }
}

TEST_F(BoundedFanOutTest, DrainWaitsForATaskStillRunning) {
    std::atomic<int> finished{0};
    std::atomic<bool> slowStarted{false};
    FanOut spec;
    spec.targetCount = 3;
    spec.drainMs = 10;
    spec.task = [&](std::int32_t target, std::int32_t) {
        if (target == 2) {
            slowStarted = true;
            gate.wait();
        }
        ++finished;
    };
    int finishedAtReturn = -1;
    driver = std::thread([&] {
        runBoundedFanOut(pool, tools, spec);
        finishedAtReturn = finished.load();
        returned = true;
    });
    ASSERT_TRUE(runUntil([&] { return slowStarted.load() && finished.load() == 2; }));
    quietCycles(50);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(pool.pendingCount(), 1);
    gate.open();
    finish();
    EXPECT_EQ(finishedAtReturn, 3);
}

TEST_F(BoundedFanOutTest, GlobalStopEndsPostingButTheDrainStillWaits) {
    std::atomic<int> offered{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    FanOut spec;
    spec.targetCount = 50;
    spec.drainMs = 10;
    spec.qualifies = [&](std::int32_t) {
        ++offered;
        return true;
    };
    spec.task = [&](std::int32_t, std::int32_t) {
        ++started;
        gate.wait();
        ++finished;
    };
    start(spec);
    ASSERT_TRUE(runUntil([&] { return started.load() >= 1; }));
    StopToken::global().request();
    // Two quiet points after the stop: the driver is then surely in the drain.
    quietCycles(2);
    const int offeredAfterStop = offered.load();
    quietCycles(30);
    EXPECT_EQ(offered.load(), offeredAfterStop);
    EXPECT_LT(offeredAfterStop, 50);
    EXPECT_FALSE(returned.load());
    gate.open();
    finish();
    EXPECT_EQ(finished.load(), offeredAfterStop);
}

}  // namespace
}  // namespace vondrel

namespace vondrel {
namespace {

// A run's own stop ends it as the process-wide one does, in the middle of a post pause: the
// run returns with the clock standing still, having offered nothing after the stop.
TEST_F(BoundedFanOutTest, ARunsOwnStopEndsItsPostingAndItsPause) {
    std::atomic<int> offered{0};
    StopToken own;
    FanOut spec;
    spec.maxPending = 100;
    spec.targetCount = 50;
    spec.drainMs = 10;
    spec.stop = &own;
    spec.qualifies = [&](std::int32_t) {
        ++offered;
        return false;
    };
    spec.task = [](std::int32_t, std::int32_t) {};
    start(spec);
    ASSERT_TRUE(clock.settle(kClockThreads));
    clock.advance(10ms);
    ASSERT_TRUE(clock.settle(kClockThreads));
    EXPECT_EQ(offered.load(), 2);
    own.request();
    ASSERT_TRUE(eventually([&] { return returned.load(); }));
    EXPECT_EQ(offered.load(), 2);
    EXPECT_FALSE(StopToken::global().requested());
}

}  // namespace
}  // namespace vondrel
