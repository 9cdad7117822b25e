#include "threading/SystemTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestWaits.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::eventually;

class SystemToolsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        StopToken::global().reset();
        SystemTools::setMessagePump(nullptr, std::thread::id());
    }

    SystemTools tools;
};

TEST_F(SystemToolsTest, DelayWaitsAtLeastTheAmountInItsUnit) {
    struct Case {
        std::int64_t amount;
        int unit;
        std::chrono::milliseconds atLeast;
    };
    for (const Case& c : {Case{30, 0, 30ms}, Case{1, 1, 1000ms}}) {
        const auto begin = Clock::now();
        EXPECT_TRUE(tools.delay(c.amount, c.unit));
        EXPECT_GE(Clock::now() - begin, c.atLeast) << c.amount << " unit " << c.unit;
    }
    for (std::int64_t amount : {0, -5}) {
        const auto begin = Clock::now();
        EXPECT_TRUE(tools.delay(amount));
        EXPECT_LT(Clock::now() - begin, 10s);
    }
}

TEST_F(SystemToolsTest, DelayOnAWorkerEndsEarlyOnTheGlobalStop) {
    for (int unit : {2, 3}) {
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            tools.delay(1, unit);
            returned = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(returned.load()) << unit;
        const auto stopAt = Clock::now();
        StopToken::global().request();
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << unit;
        EXPECT_LT(Clock::now() - stopAt, 30s);
        worker.join();
        StopToken::global().reset();
    }
}

TEST_F(SystemToolsTest, DelayRunsThePumpOnlyOnTheRegisteredThread) {
    std::atomic<int> pumped{0};
    SystemTools::setMessagePump([&] { ++pumped; }, std::this_thread::get_id());

    std::thread other([&] { tools.delay(40); });
    other.join();
    EXPECT_EQ(pumped.load(), 0);

    const auto begin = Clock::now();
    EXPECT_TRUE(tools.delay(60));
    EXPECT_GE(Clock::now() - begin, 60ms);
    EXPECT_GE(pumped.load(), 2);  // pumped repeatedly, not once before or after a plain sleep
}

}  // namespace
}  // namespace vondrel
