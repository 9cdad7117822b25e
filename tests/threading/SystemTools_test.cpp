/*
 * Exercises SystemTools::delay and the message pump against a ManualClock, so the length of a
 * delay is measured in clock steps that the test makes itself. A worker thread calls delay, the
 * test waits with settle until that thread is parked, and then moves the clock. The global stop
 * token and the pump registration outlive a single test, so the fixture's TearDown puts both back.
 */
#include "threading/SystemTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ManualClock.h"
#include "TestWaits.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ManualClock;

class SystemToolsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        StopToken::global().reset();
        SystemTools::setMessagePump(nullptr, std::thread::id());
    }

    ManualClock clock;
    // Built from clock, so it has to stay declared after it.
    SystemTools tools{clock};
};

TEST_F(SystemToolsTest, DelayWaitsExactlyTheAmountInItsUnit) {
    struct Case {
        std::int64_t amount;
        int unit;
        std::chrono::milliseconds length;
    };
    const Case cases[] = {{30, 0, 30ms}, {1, 1, 1000ms}, {2, 2, 2min},
                          {1, 3, 1h},    {7, 9, 7ms},  // an unknown unit is milliseconds
                          {5, -1, 5ms}};
    for (const Case& c : cases) {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            EXPECT_TRUE(tools.delay(c.amount, c.unit));
            returned = true;
        });
        // Still waiting a millisecond before the end, and done at the end.
        const bool held = clock.settle(1) && clock.advanceAndSettle(c.length - 1ms, 1);
        EXPECT_TRUE(held && !returned.load()) << c.amount << " unit " << c.unit;
        // For {2, 2} the clock has moved 119,999 ms so far, and this step completes the 120,000.
        clock.advance(1ms);
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << c.amount << " unit " << c.unit;
        // Whatever went wrong, the delay ends before its thread is joined.
        eventually([&] {
            // A step of 24 h exceeds the longest case, 1 h, so a worker still waiting on a misread
            // unit is let go. The step repeats in case the worker parks again after one.
            clock.advance(24h);
            return returned.load();
        });
        worker.join();
    }
}

TEST_F(SystemToolsTest, NoDelayForNothingOrLess) {
    for (std::int64_t amount : {0, -5}) {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            tools.delay(amount);
            returned = true;
        });
        // The clock never moves: only a delay that does not wait can return.
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << amount;
        worker.join();
    }
}

TEST_F(SystemToolsTest, DelayOnAWorkerEndsEarlyOnTheGlobalStop) {
    // The clock stands still throughout, so a delay of one minute or one hour can return only
    // through the stop.
    for (int unit : {2, 3}) {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            tools.delay(1, unit);
            returned = true;
        });
        EXPECT_TRUE(clock.settle(1)) << unit;
        EXPECT_FALSE(returned.load()) << unit;
        StopToken::global().request();
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << unit;
        worker.join();
        // Clears the request before the next unit, whose delay must first be seen parked.
        StopToken::global().reset();
    }
}

TEST_F(SystemToolsTest, DelayRunsThePumpOnlyOnTheRegisteredThread) {
    std::atomic<int> pumped{0};
    SystemTools::setMessagePump([&] { ++pumped; }, std::this_thread::get_id());

    // Not tied to the manual clock, so its 20 ms pass without anyone advancing.
    SystemTools plain;
    std::thread other([&] { plain.delay(20); });
    other.join();
    EXPECT_EQ(pumped.load(), 0);

    std::atomic<bool> done{false};
    std::thread mover([&] {
        // Steps only while the delay is parked, so each wait is met by its own step. 60 ms in
        // steps of 5 ms take 12 steps, which is where the lower bound on pumped comes from.
        while (eventually([&] { return done.load() || clock.parked() >= 1; }) && !done) {
            clock.advance(5ms);
        }
    });
    const auto begin = clock.now();
    EXPECT_TRUE(tools.delay(60));
    done = true;
    mover.join();
    EXPECT_GE(clock.now() - begin, 60ms);
    // Pumped in every slice of the wait, not once before or after one plain sleep.
    EXPECT_GE(pumped.load(), 12);
}

}  // namespace
}  // namespace vondrel
