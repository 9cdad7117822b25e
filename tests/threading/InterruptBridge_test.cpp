#include "threading/InterruptBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "TestWaits.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNoDelivery = "this process has no console to deliver an interrupt through";

TEST(InterruptBridge, CallsOnItsOwnThreadOncePerInterrupt) {
    std::atomic<int> calls{0};
    std::promise<std::thread::id> first;
    std::future<std::thread::id> caller = first.get_future();
    InterruptBridge bridge([&] {
        if (calls.fetch_add(1) == 0) {
            first.set_value(std::this_thread::get_id());
        }
    });
    ASSERT_TRUE(bridge.active());
    if (!InterruptBridge::interruptSelf()) {
        GTEST_SKIP() << kNoDelivery;
    }
    ASSERT_EQ(caller.wait_for(60s), std::future_status::ready);
    EXPECT_NE(caller.get(), std::this_thread::get_id());
    // Nothing more arrives without another interrupt.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(InterruptBridge, OneBridgeTakesTheInterruptsAtATime) {
    auto first = std::make_unique<InterruptBridge>(nullptr);
    EXPECT_TRUE(first->active());
    {
        InterruptBridge second(nullptr);
        EXPECT_FALSE(second.active());
    }
    EXPECT_TRUE(first->active());  // the inactive one gave nothing back on its way out
    first.reset();
    InterruptBridge third(nullptr);
    EXPECT_TRUE(third.active());
}

std::atomic<int> previousHandlerCalls{0};
extern "C" void countInterrupt(int) {
    previousHandlerCalls.fetch_add(1);
}

TEST(InterruptBridge, GivesThePreviousHandlingBack) {
    ASSERT_NE(std::signal(SIGINT, countInterrupt), SIG_ERR);
    std::atomic<int> bridgeCalls{0};
    {
        InterruptBridge bridge([&] { bridgeCalls.fetch_add(1); });
        ASSERT_TRUE(bridge.active());
    }
    const bool delivered = InterruptBridge::interruptSelf();
    if (delivered) {
        EXPECT_TRUE(testing::eventually([] { return previousHandlerCalls.load() == 1; }, 60s));
    }
    std::signal(SIGINT, SIG_DFL);
    if (!delivered) {
        GTEST_SKIP() << kNoDelivery;
    }
    EXPECT_EQ(bridgeCalls.load(), 0);
}

// The interrupt as it comes from a terminal or a service manager, sent by whoever runs this
// test with VONDREL_AWAIT_INTERRUPT set once it has printed that it waits (scripts/windows-check
// does so under Wine, which turns the signal into a console control event).
TEST(InterruptBridge, AnInterruptFromOutside) {
    if (std::getenv("VONDREL_AWAIT_INTERRUPT") == nullptr) {
        GTEST_SKIP() << "needs someone to send the interrupt (VONDREL_AWAIT_INTERRUPT)";
    }
    std::promise<void> called;
    std::future<void> seen = called.get_future();
    std::atomic<bool> once{false};
    InterruptBridge bridge([&] {
        if (!once.exchange(true)) {
            called.set_value();
        }
    });
    ASSERT_TRUE(bridge.active());
    std::printf("waiting for an interrupt\n");
    std::fflush(stdout);
    EXPECT_EQ(seen.wait_for(120s), std::future_status::ready);
}

}  // namespace
}  // namespace vondrel
