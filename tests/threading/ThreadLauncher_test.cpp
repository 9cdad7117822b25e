/*
 * Drives ThreadLauncher by handle: a routine is started, waited for and its handle closed, after
 * which calls on that handle answer false. Closing gives up the handle and not the thread, so a
 * closed thread stays in liveThreads until its routine returns. The time-out that has to be exact
 * to the millisecond runs on a ManualClock, the other waits in real time. The pump test registers
 * with SystemTools and has to clear that itself, as there is no fixture here.
 */
#include "threading/ThreadLauncher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ManualClock.h"
#include "TestWaits.h"
#include "threading/SystemTools.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::ManualClock;

TEST(ThreadLauncher, StartRunsTheRoutineAndReportsItsEnd) {
    ThreadLauncher launcher;
    std::atomic<int> received{-1};
    std::uint64_t threadId = 0;
    auto handle = launcher.start([&](std::int32_t value) { received = value; }, 42, &threadId);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(threadId, 0u);
    EXPECT_TRUE(launcher.waitFor(handle));
    EXPECT_EQ(received.load(), 42);
    // Starts at 1, so the 0 expected below must have been written by getExitCode.
    std::uint32_t code = 1;
    EXPECT_TRUE(launcher.getExitCode(handle, code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(launcher.close(handle));
    EXPECT_FALSE(launcher.close(handle));
    EXPECT_FALSE(launcher.getExitCode(handle, code));
    EXPECT_FALSE(launcher.waitFor(handle, 10));

    // Without an argument the routine gets 0. received still holds 42 from the first thread, so
    // the change shows that this routine ran.
    auto omitted = launcher.start([&](std::int32_t value) { received = value; });
    EXPECT_TRUE(launcher.waitFor(omitted, 20000));
    EXPECT_EQ(received.load(), 0);
    EXPECT_TRUE(launcher.close(omitted));
}

TEST(ThreadLauncher, SuspendedStartWaitsForResume) {
    ManualClock clock;
    ThreadLauncher launcher(clock);
    std::atomic<bool> ran{false};
    auto handle = launcher.start([&](std::int32_t) { ran = true; }, std::nullopt, nullptr, true);
    ASSERT_NE(handle, 0u);
    // A wait of 100 ms on the test's clock: still waiting 1 ms before its end, then false.
    std::atomic<int> waited{-1};
    // waited stays -1 until the wait returns, then holds 0 for a time-out or 1 for a thread that
    // ended.
    std::thread waiter([&] { waited = launcher.waitFor(handle, 100) ? 1 : 0; });
    const bool held = clock.settle(1) && clock.advanceAndSettle(99ms, 1);
    EXPECT_TRUE(held && waited.load() == -1);
    clock.advance(1ms);
    EXPECT_TRUE(eventually([&] {
        clock.advance(1ms);
        return waited.load() != -1;
    }));
    if (waited.load() == -1) {
        launcher.resume(handle);  // a wait that ignores its time-out ends here instead of hanging
    }
    waiter.join();
    EXPECT_EQ(waited.load(), 0);
    EXPECT_FALSE(ran.load());
    std::uint32_t code = 0;
    EXPECT_TRUE(launcher.getExitCode(handle, code));
    // The call succeeds for a thread that has not ended and gives 259 in place of a real exit
    // code.
    EXPECT_EQ(code, 259u);
    EXPECT_EQ(launcher.liveThreads(), 1);
    EXPECT_EQ(launcher.suspend(handle), -1);
    // resume answers 1 for the suspended start, 0 once the routine has ended and -1 for a handle
    // of 0.
    EXPECT_EQ(launcher.resume(handle), 1);
    EXPECT_TRUE(launcher.waitFor(handle));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(launcher.resume(handle), 0);
    EXPECT_EQ(launcher.resume(0), -1);
    launcher.close(handle);
}

TEST(ThreadLauncher, ClosedThreadsCountUntilTheyReturnAndOutliveTheLauncher) {
    // The routines hold shared pointers by value because their threads outlive the launcher, and
    // after a failed check could outlive this test's locals too.
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto launcher = std::make_unique<ThreadLauncher>();
    for (int i = 0; i < 3; ++i) {
        auto handle = launcher->start([gate, finished](std::int32_t) {
            gate->wait();
            ++*finished;
        });
        EXPECT_TRUE(launcher->close(handle));
    }
    EXPECT_EQ(launcher->liveThreads(), 3);
    // The closed gate holds all three threads, so this wait can end only by its time-out.
    EXPECT_FALSE(launcher->waitForAll(50ms));

    // A launcher gone before its detached threads: they must still end cleanly.
    launcher.reset();
    gate->open();
    EXPECT_TRUE(eventually([&] { return finished->load() == 3; }));

    ThreadLauncher second;
    for (int i = 0; i < 2; ++i) {
        second.close(second.start([](std::int32_t) { std::this_thread::sleep_for(20ms); }));
    }
    EXPECT_TRUE(second.waitForAll(20s));
    EXPECT_EQ(second.liveThreads(), 0);
}

TEST(ThreadLauncher, WaitForOnThePumpThreadKeepsPumping) {
    std::atomic<int> pumped{0};
    SystemTools::setMessagePump([&] { ++pumped; }, std::this_thread::get_id());
    ThreadLauncher launcher;
    // The thread ends only once the waiting thread has pumped twice (or after a long bound),
    // so a wait that does not pump is seen however slow the machine.
    auto handle = launcher.start([&pumped](std::int32_t) {
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (pumped.load() < 2 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_TRUE(launcher.waitFor(handle));
    EXPECT_GE(pumped.load(), 2);
    launcher.close(handle);
    // The registered pump refers to the local pumped, so it must be gone before the test returns.
    SystemTools::setMessagePump(nullptr, std::thread::id());
}

}  // namespace
}  // namespace vondrel
