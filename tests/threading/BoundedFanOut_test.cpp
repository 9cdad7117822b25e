#include "threading/BoundedFanOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TestWaits.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;

class BoundedFanOutTest : public ::testing::Test {
  protected:
    void TearDown() override { StopToken::global().reset(); }

    ThreadPool pool;
    SystemTools tools;
};

void raiseMax(std::atomic<int>& max, int value) {
    int seen = max.load();
    while (value > seen && !max.compare_exchange_weak(seen, value)) {
    }
}

TEST_F(BoundedFanOutTest, With255SlowTasksPendingNeverExceeds255) {
    std::atomic<int> maxPending{0};
    std::vector<std::atomic<int>> runs(255);
    FanOut spec;
    spec.maxPending = 255;
    spec.targetCount = 255;
    spec.drainMs = 10;
    spec.task = [&](std::int32_t target, std::int32_t second) {
        raiseMax(maxPending, pool.pendingCount());
        std::this_thread::sleep_for(60ms);
        raiseMax(maxPending, pool.pendingCount());
        runs[target] += 1 + second;
    };
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            raiseMax(maxPending, pool.pendingCount());
            std::this_thread::sleep_for(1ms);
        }
    });
    runBoundedFanOut(pool, tools, spec);
    done = true;
    sampler.join();
    EXPECT_LE(maxPending.load(), 255);
    EXPECT_GE(maxPending.load(), 1);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
    }
    EXPECT_EQ(pool.status(), 3);
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == -1; }));
}

TEST_F(BoundedFanOutTest, PostsOnlyQualifyingTargetsAndHoldsAtTheBound) {
    Gate gate;
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    std::atomic<int> started{0};
    FanOut spec;
    spec.maxPending = 4;
    spec.targetCount = 30;
    spec.drainMs = 10;
    spec.qualifies = [](std::int32_t target) { return target % 2 == 0; };
    spec.second = [](std::int32_t target) { return target * 10; };
    spec.task = [&](std::int32_t target, std::int32_t second) {
        ++started;
        gate.wait();
        std::lock_guard<std::mutex> guard(mutex);
        seen.emplace_back(target, second);
    };
    std::thread driver([&] { runBoundedFanOut(pool, tools, spec); });
    ASSERT_TRUE(eventually([&] { return started.load() == 4; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(started.load(), 4);
    EXPECT_EQ(pool.pendingCount(), 4);
    gate.open();
    driver.join();
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(seen.size(), 15u);
    std::sort(seen.begin(), seen.end());
    for (std::int32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(seen[i], std::make_pair(2 * i, 20 * i));
    }
}

TEST_F(BoundedFanOutTest, DrainWaitsForATaskStillRunning) {
    Gate gate;
    std::atomic<int> finished{0};
    std::atomic<bool> slowStarted{false};
    std::atomic<bool> returned{false};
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
    std::thread driver([&] {
        runBoundedFanOut(pool, tools, spec);
        finishedAtReturn = finished.load();
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return slowStarted.load() && finished.load() == 2; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(pool.pendingCount(), 1);
    gate.open();
    driver.join();
    EXPECT_EQ(finishedAtReturn, 3);
}

TEST_F(BoundedFanOutTest, GlobalStopEndsPostingButTheDrainStillWaits) {
    Gate gate;
    std::atomic<int> offered{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> returned{false};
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
    std::thread driver([&] {
        runBoundedFanOut(pool, tools, spec);
        returned = true;
    });
    ASSERT_TRUE(eventually([&] { return started.load() >= 1; }));
    StopToken::global().request();
    std::this_thread::sleep_for(50ms);
    const int offeredAfterStop = offered.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(offered.load(), offeredAfterStop);
    EXPECT_LT(offeredAfterStop, 50);
    EXPECT_FALSE(returned.load());
    gate.open();
    driver.join();
    EXPECT_EQ(finished.load(), offeredAfterStop);
}

}  // namespace
}  // namespace vondrel
