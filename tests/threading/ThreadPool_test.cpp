/*
 * Tests ThreadPool from outside, through its counters and its status: 0 for a new object, 2 after
 * create, 1 after a post, 3 after shutdown. Tasks often block on a Gate so that the counts hold
 * still, and a ManualClock lets a test walk the manager through its growth cycles. shutdown
 * returns before the pool is gone; a pendingCount of -1 tells that it has been released. Where a
 * test might leave early with tasks at a gate, OpenOnExit is declared after the pool, so the gate
 * opens before the pool's destructor waits.
 */
#include "threading/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "ManualClock.h"
#include "TestWaits.h"

namespace vondrel {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Gate;
using testing::ManualClock;
using testing::OpenOnExit;

// Counts the threads that ran a task and have not fully ended yet: the thread_local's
// destructor runs as the thread ends, so zero means every worker thread is gone.
std::atomic<int> probedThreads{0};
struct ThreadProbe {
    ThreadProbe() { probedThreads.fetch_add(1); }
    ~ThreadProbe() { probedThreads.fetch_sub(1); }
};
void touchProbe() {
    // Constructed on a thread's first pass only, so a worker that runs several tasks is counted
    // once.
    thread_local ThreadProbe probe;
    (void)probe;
}

// Checks an object that has no pool, whether it never had one or has released it. The order
// matters: the refused post still moves the status to 1, and the refused shutdown then moves it to
// 3, where the object is left.
void expectNoPoolAnswers(ThreadPool& pool) {
    EXPECT_EQ(pool.pendingCount(), -1);
    EXPECT_EQ(pool.maxThreads(), -1);
    EXPECT_EQ(pool.workerCount(), -1);
    EXPECT_TRUE(pool.isIdle());
    EXPECT_FALSE(pool.setMaxThreads(3));
    EXPECT_FALSE(pool.pause());
    EXPECT_FALSE(pool.resume());
    EXPECT_EQ(pool.post(1, 2), -1);
    EXPECT_EQ(pool.status(), 1);  // post marks the object even without a pool
    EXPECT_FALSE(pool.shutdown());
    EXPECT_EQ(pool.status(), 3);
}

TEST(ThreadPool, NeverCreatedAndReleasedPoolsGiveTheNoPoolAnswers) {
    ThreadPool fresh;
    EXPECT_EQ(fresh.status(), 0);
    expectNoPoolAnswers(fresh);

    ThreadPool released;
    ASSERT_GT(released.create([](std::int32_t, std::int32_t) {}, 2), 0);
    ASSERT_TRUE(released.shutdown());
    // shutdown only begins the release, so the test polls for the -1 before it asks for the
    // no-pool answers.
    ASSERT_TRUE(eventually([&] { return released.pendingCount() == -1; }));
    expectNoPoolAnswers(released);
}

TEST(ThreadPool, CreateBelowOneGivesTenThreads) {
    // Pairs of requested and resulting maximum: 0 and -4 fall back to 10, while 1 and 7 are kept.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 10}, {-4, 10}, {1, 1}, {7, 7}};
    for (const auto& [requested, expected] : cases) {
        ThreadPool pool;
        const auto id = pool.create([](std::int32_t, std::int32_t) {}, requested);
        EXPECT_GT(id, 0) << requested;
        EXPECT_EQ(pool.maxThreads(), expected) << requested;
        EXPECT_EQ(pool.status(), 2);
        EXPECT_EQ(pool.pendingCount(), 0);
        EXPECT_EQ(pool.workerCount(), 0);  // workers come only with tasks
    }
}

TEST(ThreadPool, RunsEveryPostedTaskOnceWithBothArguments) {
    std::mutex mutex;
    std::multiset<std::pair<std::int32_t, std::int32_t>> seen;
    ThreadPool pool;
    pool.create(
        [&](std::int32_t target, std::int32_t second) {
            if (target < 0) {
                throw std::runtime_error("a failing task still counts as finished");
            }
            std::this_thread::sleep_for(1ms);
            std::lock_guard<std::mutex> guard(mutex);
            seen.emplace(target, second);
        },
        4);
    // The second argument is three times the first, so swapped or mixed-up arguments would show: 5
    // must arrive as {5, 15}.
    for (std::int32_t i = 0; i < 40; ++i) {
        EXPECT_GE(pool.post(i, i * 3), 1);
    }
    // The negative target makes the routine throw before it records anything. pendingCount must
    // still fall to 0, and seen must still hold 40 entries.
    EXPECT_GE(pool.post(-1), 1);
    EXPECT_EQ(pool.status(), 1);
    ASSERT_TRUE(eventually([&] { return pool.pendingCount() == 0; }));
    EXPECT_LE(pool.workerCount(), 4);
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(seen.size(), 40u);
    for (std::int32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(seen.count({i, i * 3}), 1u) << i;
    }
}

// The same object goes through several pools, each stopped in one of the two modes.
TEST(ThreadPool, ShutdownEndsEveryWorkerThreadThenReleasesThePool) {
    ThreadPool pool;
    for (bool drain : {false, true, false}) {
        ASSERT_GT(pool.create(
                      [](std::int32_t, std::int32_t) {
                          touchProbe();
                          std::this_thread::sleep_for(2ms);
                      },
                      4),
                  0);
        for (int i = 0; i < 12; ++i) {
            pool.post(i);
        }
        ASSERT_TRUE(eventually([&] { return pool.pendingCount() == 0; }));
        ASSERT_GE(pool.workerCount(), 1);  // idle workers are waiting for work now
        EXPECT_TRUE(pool.shutdown(drain));
        EXPECT_EQ(pool.status(), 3);
        ASSERT_TRUE(eventually([&] { return pool.pendingCount() == -1; })) << drain;
        // Read once without polling: the last worker must have ended, thread_local destructors
        // included, before the pool reports -1.
        EXPECT_EQ(probedThreads.load(), 0) << drain;
        EXPECT_EQ(pool.workerCount(), -1);
    }
}

TEST(ThreadPool, DestructorWaitsForTheTaskStillRunning) {
    Gate gate;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // Declared outside the block because it has to keep running while the pool's destructor waits,
    // and it is joined after that.
    std::thread opener;
    {
        ThreadPool pool;
        pool.create([&](std::int32_t, std::int32_t) {
            touchProbe();
            started = true;
            gate.wait();
            finished = true;
        });
        pool.post();
        ASSERT_TRUE(eventually([&] { return started.load(); }));
        // The task is let go only once the destructor has begun (its shutdown marks the
        // shared status), so only a destructor that waits sees it finish.
        auto observer = pool.copy();
        // The observer shares the pool's status, so it sees the 3 that the destructor sets while
        // pool itself is going away. Its thread owns the copy and drops it when it ends.
        opener = std::thread([&gate, observer = std::move(observer)] {
            eventually([&] { return observer->status() == 3; });
            gate.open();
        });
    }
    // Read before opener is joined, so the wait that made this true was the destructor's own.
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(probedThreads.load(), 0);
    opener.join();
}

TEST(ThreadPool, GrowsByExactlyOneWorkerPerCycle) {
    Gate gate;
    ManualClock clock;
    ThreadPool pool(clock);
    OpenOnExit release(gate);
    // The test reaches 13 workers at most, far below both the limit of 255 and the 200 blocked
    // tasks, so neither of them can be what holds growth back.
    pool.create([&](std::int32_t, std::int32_t) { gate.wait(); }, 255);
    for (int i = 0; i < 200; ++i) {
        pool.post(i);
    }
    // Parked with the clock standing still, the manager starts nobody: one worker when it
    // saw the first post before its first wait, none when it went idle before it.
    ASSERT_TRUE(clock.settle(1));
    const int first = pool.workerCount();
    ASSERT_LE(first, 1);
    ASSERT_TRUE(clock.advanceAndSettle(9ms, 1));
    EXPECT_EQ(pool.workerCount(), first);  // less than a cycle starts nobody
    // The clock jumps from 9 ms to 50 ms in one move, so the manager wakes once and adds one
    // worker, however many 10 ms cycles the jump spans.
    ASSERT_TRUE(clock.advanceAndSettle(41ms, 1));
    EXPECT_EQ(pool.workerCount(), first + 1);
    for (int cycle = 2; cycle <= 12; ++cycle) {
        // settle returns once the manager is parked again, so its start for this cycle is already
        // counted. After cycle 12 the count is first + 12.
        ASSERT_TRUE(clock.advanceAndSettle(10ms, 1));
        EXPECT_EQ(pool.workerCount(), first + cycle);
    }
    gate.open();
    pool.shutdown();
}

TEST(ThreadPool, NeverGrowsBeyondMaxThreadsOrPending) {
    struct Case {
        std::int32_t maxThreads;
        int tasks;
        std::int32_t expectedWorkers;
    };
    // In the first case the maximum of 3 is the limit, in the second the 2 pending tasks are.
    for (const Case& c : {Case{3, 10, 3}, Case{10, 2, 2}}) {
        Gate gate;
        ManualClock clock;
        ThreadPool pool(clock);
        OpenOnExit release(gate);
        pool.create([&](std::int32_t, std::int32_t) { gate.wait(); }, c.maxThreads);
        for (int i = 0; i < c.tasks; ++i) {
            pool.post(i);
        }
        ASSERT_TRUE(clock.advanceAndSettle(50ms, 1));
        int highest = 0;
        // Forty cycles are far more than three workers need, so growth past the limit would have
        // time to appear. highest also keeps a rise that has gone again by the end.
        for (int cycle = 0; cycle < 40; ++cycle) {
            ASSERT_TRUE(clock.advanceAndSettle(10ms, 1));
            highest = std::max(highest, pool.workerCount());
        }
        EXPECT_EQ(highest, c.expectedWorkers) << c.maxThreads << "/" << c.tasks;
        EXPECT_EQ(pool.workerCount(), c.expectedWorkers) << c.maxThreads << "/" << c.tasks;
        gate.open();
        pool.shutdown();
    }
}

TEST(ThreadPool, LoweredMaxThreadsRetiresWorkersAfterTheirTask) {
    Gate gate;
    ThreadPool pool;
    OpenOnExit release(gate);
    pool.create([&](std::int32_t, std::int32_t) { gate.wait(); }, 4);
    for (int i = 0; i < 4; ++i) {
        pool.post(i);
    }
    ASSERT_TRUE(eventually([&] { return pool.workerCount() == 4; }));
    // The four workers are still held at the gate here, so lowering the limit cannot interrupt
    // their tasks. The count is checked only after they are let go.
    EXPECT_TRUE(pool.setMaxThreads(1));
    EXPECT_EQ(pool.maxThreads(), 1);
    gate.open();
    // Workers finishing together may all see the old count, so one or none stays.
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == 0 && pool.workerCount() <= 1; }));
}

TEST(ThreadPool, PausedPoolRunsNothingUntilResumed) {
    std::atomic<int> ran{0};
    ManualClock clock;
    ThreadPool pool(clock);
    pool.create([&](std::int32_t, std::int32_t) { ++ran; });
    // Paused before the first post, so no worker can have started by the time the tasks arrive.
    EXPECT_TRUE(pool.pause());
    for (int i = 0; i < 3; ++i) {
        pool.post(i);
    }
    for (int cycle = 0; cycle < 20; ++cycle) {
        // Twenty steps of 50 ms give the manager a full second of clock time, and each settle
        // shows that it is still there waiting.
        ASSERT_TRUE(clock.advanceAndSettle(50ms, 1));
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_EQ(pool.pendingCount(), 3);
    EXPECT_TRUE(pool.resume());
    EXPECT_TRUE(eventually([&] {
        // The clock has to move within the poll, since the manager starts workers as clock time
        // passes.
        clock.advance(10ms);
        return ran.load() == 3;
    }));

    // A pause that arrives during the stop must not hold the stop up.
    pool.pause();
    pool.post(9);
    EXPECT_TRUE(pool.shutdown());
    pool.pause();
    // Nothing advances the clock here, so the stop has to get through without a timed wait running
    // out.
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == -1; }));
}

TEST(ThreadPool, TwoPoolsAtOnceKeepSeparateCounts) {
    Gate gate;
    std::atomic<int> wrongTarget{0};
    std::atomic<int> ranA{0};
    std::atomic<int> ranB{0};
    std::atomic<int> started{0};
    ThreadPool a;
    ThreadPool b;
    OpenOnExit release(gate);
    a.create([&](std::int32_t target, std::int32_t) {
        ++started;
        gate.wait();
        // Adds 1 when the comparison is true. Pool a is given targets 0 to 2 and pool b 100 to
        // 104, so a task that reached the wrong pool is counted.
        wrongTarget += target >= 100;
        ++ranA;
    });
    b.create([&](std::int32_t target, std::int32_t) {
        ++started;
        gate.wait();
        wrongTarget += target < 100;
        ++ranB;
    });
    for (int i = 0; i < 3; ++i) {
        a.post(i);
    }
    for (int i = 0; i < 5; ++i) {
        b.post(100 + i);
    }
    EXPECT_EQ(a.pendingCount(), 3);
    EXPECT_EQ(b.pendingCount(), 5);
    // Every task is running, not just every worker started: a terminate stop drops the tasks
    // that no worker has taken yet.
    ASSERT_TRUE(eventually([&] { return started.load() == 8; }));
    EXPECT_EQ(a.workerCount(), 3);
    EXPECT_EQ(b.workerCount(), 5);
    // The three tasks of a are already running, so they still finish once the gate opens, and ranA
    // must reach 3 despite the stop.
    a.shutdown();
    EXPECT_EQ(b.pendingCount(), 5);
    gate.open();
    EXPECT_TRUE(eventually([&] { return b.pendingCount() == 0 && a.pendingCount() == -1; }));
    EXPECT_EQ(ranA.load(), 3);
    EXPECT_EQ(ranB.load(), 5);
    EXPECT_EQ(wrongTarget.load(), 0);
}

TEST(ThreadPool, CreateAgainLeavesThePreviousPoolRunning) {
    Gate gate;
    std::atomic<bool> oldDone{false};
    std::atomic<bool> newDone{false};
    ThreadPool pool;
    pool.create([&](std::int32_t, std::int32_t) {
        gate.wait();
        oldDone = true;
    });
    pool.post();
    // The first pool's task is still blocked at the gate. From here on the object answers for the
    // new pool alone, hence the status of 2 and the pending count of 0 below.
    ASSERT_GT(pool.create([&](std::int32_t, std::int32_t) { newDone = true; }), 0);
    EXPECT_EQ(pool.status(), 2);
    EXPECT_EQ(pool.pendingCount(), 0);
    pool.post();
    EXPECT_TRUE(eventually([&] { return newDone.load(); }));
    gate.open();
    // The old task writes to locals of this test, so the test waits for that write before they go
    // out of scope.
    EXPECT_TRUE(eventually([&] { return oldDone.load(); }));
}

TEST(ThreadPool, CopySharesThePoolAndTheStatus) {
    Gate gate;
    ThreadPool pool;
    pool.create([&](std::int32_t, std::int32_t) { gate.wait(); });
    pool.post();
    auto copy = pool.copy();
    EXPECT_EQ(copy->pendingCount(), 1);
    EXPECT_EQ(copy->status(), 1);
    // A stop through the copy acts on the one shared pool: the original shows status 3 at once,
    // and both objects answer -1 after the release.
    EXPECT_TRUE(copy->shutdown());
    EXPECT_EQ(pool.status(), 3);
    gate.open();
    EXPECT_TRUE(eventually([&] { return pool.pendingCount() == -1; }));
    EXPECT_EQ(copy->pendingCount(), -1);
}

}  // namespace
}  // namespace vondrel
