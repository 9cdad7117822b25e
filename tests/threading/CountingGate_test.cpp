#include "threading/CountingGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TestWaits.h"

namespace vondrel {
namespace {

TEST(CountingGate, AFullGateLetsNobodyInUntilAPlaceIsLeft) {
    CountingGate gate(2);
    ASSERT_TRUE(gate.tryEnter());
    ASSERT_TRUE(gate.tryEnter());
    EXPECT_FALSE(gate.tryEnter());

    std::atomic<bool> started{false};
    std::atomic<bool> through{false};
    std::thread waiter([&] {
        started = true;
        CountingGate::Pass pass(gate);
        through = true;
    });
    // A gate that let it through would do so at once: a while after it started, it must still
    // be waiting. (A slow machine can only make this miss a fault, never invent one.)
    ASSERT_TRUE(testing::eventually([&] { return started.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(through.load()) << "passed a full gate";
    gate.leave();
    EXPECT_TRUE(testing::eventually([&] { return through.load(); }));
    waiter.join();
    // The waiter's pass is gone again: one place is free, the other still held.
    EXPECT_TRUE(gate.tryEnter());
    EXPECT_FALSE(gate.tryEnter());
}

TEST(CountingGate, ManyThreadsNeverHoldMoreThanThePlaces) {
    constexpr int kPlaces = 3;
    CountingGate gate(kPlaces);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                CountingGate::Pass pass(gate);
                const int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_LE(most.load(), kPlaces);
    EXPECT_GE(most.load(), 1);
    for (int i = 0; i < kPlaces; ++i) {
        EXPECT_TRUE(gate.tryEnter()) << "a place was never given back";
    }
    EXPECT_FALSE(gate.tryEnter());
}

}  // namespace
}  // namespace vondrel
