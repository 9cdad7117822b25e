#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "CommandFixture.h"
#include "control/BatchBoard.h"
#include "control/BatchDriver.h"
#include "threading/Clock.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

// A clock that moves only when told to, for the batch's elapsed time.
class SteppedClock : public Clock {
  public:
    TimePoint now() override { return TimePoint(std::chrono::milliseconds(ms.load())); }
    bool waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, TimePoint,
                   const std::function<bool()>& done) override {
        return done();
    }
    std::atomic<long long> ms{0};
};

struct Rows {
    test::CommandRig rig;
    // `count` rows 127.0.9.N, the ticked ones given, each with the log text "old".
    Rows(int count, const std::set<int>& ticked) {
        for (int i = 0; i < count; ++i)
            rig.addRow("127.0.9." + std::to_string(i + 1), ticked.count(i) != 0, "old");
    }
};

// The board counts the ticked rows as the total, every ended request as done and the ones
// 选中失败 would tick again as failed; the end stays to be read with its elapsed time.
TEST(BatchProgress, CountsTheTickedRowsTheirEndsAndTheirFailures) {
    SteppedClock clock;
    BatchBoard board(clock);
    Rows rows(6, {0, 1, 3, 4, 5});
    BatchSpec spec;
    spec.postPauseMs = 0;
    spec.tracked = board.begin(DeviceRequest::stopScript);
    spec.run = [&clock](const std::string& address) {
        clock.ms += 1000;
        if (address == "127.0.9.4")
            return RowResult{"", RowOutcome::timedOut};
        if (address == "127.0.9.5")
            return RowResult{"", RowOutcome::noMessage};
        return RowResult{"done", RowOutcome::answered};
    };
    ASSERT_EQ(board.running().size(), 1u);
    runBatch(rows.rig.context, spec);

    EXPECT_TRUE(board.running().empty());
    const std::optional<BatchProgress> end = board.lastEnded();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->command, DeviceRequest::stopScript);
    EXPECT_EQ(end->total, 5);
    EXPECT_EQ(end->done, 5);
    EXPECT_EQ(end->failed, 2);
    EXPECT_EQ(end->cancelled, 0);
    EXPECT_TRUE(end->finished);
    EXPECT_FALSE(end->wasCancelled);
    EXPECT_EQ(end->elapsedMs, 5000);
    EXPECT_EQ(rows.rig.list.cellText(2, kColumnLog), "old") << "an unticked row is untouched";

    // The next batch takes the line: the old end is no longer shown.
    const auto next = board.begin(DeviceRequest::runScript);
    EXPECT_FALSE(board.lastEnded().has_value());
    next->finish();
    EXPECT_EQ(board.lastEnded()->command, DeviceRequest::runScript);
}

// A cancel posts nothing more; a request it stopped keeps its row's text, and so does every
// ticked row never posted: both are marked cancelled and counted so. Unticked rows stay as
// they were.
TEST(BatchProgress, ACancelStopsThePostingAndMarksWhatNeverGotItsReply) {
    BatchBoard board;
    Rows rows(30, [] {
        std::set<int> all;
        for (int i = 0; i < 30; ++i)
            if (i != 7)
                all.insert(i);
        return all;
    }());
    BatchSpec spec;
    spec.maxPending = 4;
    spec.postPauseMs = 0;
    spec.tracked = board.begin(DeviceRequest::stopScript);
    const std::shared_ptr<StopToken> cancel = spec.tracked->cancelToken();
    std::mutex mutex;
    std::set<std::string> sent;
    spec.run = [&](const std::string& address) {
        {
            std::lock_guard guard(mutex);
            sent.insert(address);
        }
        // The first two phones answer; every later one hangs until the cancel.
        if (address == "127.0.9.1" || address == "127.0.9.2")
            return RowResult{"answered", RowOutcome::answered};
        cancel->waitFor(std::chrono::minutes(5));
        return RowResult{"", RowOutcome::none};
    };
    std::thread driver([&] { runBatch(rows.rig.context, spec); });
    // Hold until the pool is full of hanging requests, then cancel from "the window".
    while (true) {
        const std::vector<BatchProgress> running = board.running();
        if (!running.empty() && running[0].done == 2) {
            std::lock_guard guard(mutex);
            if (sent.size() == 6)
                break;
        }
        std::this_thread::yield();
    }
    board.cancelAll();
    driver.join();

    const std::optional<BatchProgress> end = board.lastEnded();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->wasCancelled);
    EXPECT_EQ(end->total, 29);
    EXPECT_EQ(end->done, 2);
    EXPECT_EQ(end->failed, 0);
    EXPECT_EQ(end->cancelled, 27);
    EXPECT_EQ(sent.size(), 6u) << "nothing was posted after the cancel";
    for (int row = 0; row < 30; ++row) {
        SCOPED_TRACE(row);
        const RowOutcome outcome = rows.rig.list.rowOutcome(row);
        if (row < 2) {
            EXPECT_EQ(rows.rig.list.cellText(row, kColumnLog), "answered");
            EXPECT_EQ(outcome, RowOutcome::answered);
        } else if (row == 7) {
            EXPECT_EQ(outcome, RowOutcome::none);
            EXPECT_EQ(rows.rig.list.cellText(row, kColumnLog), "old");
        } else {
            EXPECT_EQ(outcome, RowOutcome::cancelled);
            EXPECT_EQ(rows.rig.list.cellText(row, kColumnLog), "old");
        }
    }
}

// Two batches at once are both on the board, in start order; a cancel reaches each.
TEST(BatchProgress, TwoBatchesRunSideBySideAndOneCancelEndsBoth) {
    BatchBoard board;
    const auto first = board.begin(DeviceRequest::stopScript);
    const auto second = board.begin(DeviceRequest::lockScreen);
    first->setTotal(3);
    second->setTotal(2);
    second->rowEnded(RowOutcome::refused);
    const std::vector<BatchProgress> running = board.running();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].command, DeviceRequest::stopScript);
    EXPECT_EQ(running[1].command, DeviceRequest::lockScreen);
    EXPECT_EQ(running[1].done, 1);
    EXPECT_EQ(running[1].failed, 1);
    board.cancelAll();
    EXPECT_TRUE(first->cancelToken()->requested());
    EXPECT_TRUE(second->cancelToken()->requested());
    first->finish();
    EXPECT_EQ(board.running().size(), 1u);
    second->finish();
    EXPECT_TRUE(board.running().empty());
    EXPECT_EQ(board.lastEnded()->command, DeviceRequest::lockScreen);
}

}  // namespace
}  // namespace vondrel
