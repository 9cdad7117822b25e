#include "control/DeviceList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/DeviceProtocol.h"
#include "control/ListSort.h"

namespace vondrel {
namespace {

// Turns each callback into a short text, so a test can compare the whole sequence, order included,
// with one vector. It keeps a reference to the list, so the list has to outlive it.
class RecordingObserver : public DeviceListObserver {
  public:
    explicit RecordingObserver(DeviceList& list) : list_(list) {}
    std::vector<std::string> events;
    // Sticky: once a single probe gets the lock this stays true, so one check at the end covers
    // all recorded events.
    bool lockFreeForOthers = false;

    void rowAppended(int row) override { record("append " + std::to_string(row)); }
    void cellChanged(int row, int column) override {
        record("cell " + std::to_string(row) + "," + std::to_string(column));
    }
    void tickChanged(int row) override { record("tick " + std::to_string(row)); }
    void allChanged() override { record("all"); }

  private:
    void record(std::string event) {
        // Observers run with the list's lock held: another thread must not get it now.
        auto other = std::async(std::launch::async, [this] {
            // The attempt must not block. The callback waits for this thread's answer while the
            // list's lock is held, so a blocking enter would deadlock.
            const bool got = list_.lock().tryEnter();
            if (got)
                list_.lock().leave();
            return got;
        });
        // Waiting for the answer here keeps the probe inside the callback, while the caller still
        // holds whatever lock it took.
        lockFreeForOthers = lockFreeForOthers || other.get();
        events.push_back(std::move(event));
    }
    DeviceList& list_;
};

std::string ipOf(int i) {
    return "127.0.100." + std::to_string(i);
}

TEST(DeviceList, RowsCellsTicksAndSearch) {
    CriticalLock lock;
    DeviceList list(lock);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.appendRow(), 0);
    EXPECT_EQ(list.appendRow(), 1);
    EXPECT_EQ(list.appendRow(), 2);
    for (int c = 0; c < kColumnCount; ++c)
        EXPECT_EQ(list.cellText(1, c), "");
    EXPECT_EQ(list.tickState(1), 0);

    EXPECT_TRUE(list.setCellText(0, kColumnIp, ipOf(1)));
    EXPECT_TRUE(list.setCellText(1, kColumnIp, ipOf(2)));
    EXPECT_TRUE(list.setCellText(2, kColumnIp, ipOf(2)));
    EXPECT_EQ(list.findRow(kColumnIp, ipOf(2)), 1);        // the first of equal texts
    EXPECT_EQ(list.findRow(kColumnIp, "127.0.100."), -1);  // exact match only
    EXPECT_EQ(list.findRow(kColumnName, ipOf(2)), -1);
    // New cells hold empty texts, so an empty search text would match if column 7 were read as
    // blank; -1 shows the column itself is refused.
    EXPECT_EQ(list.findRow(7, ""), -1);

    EXPECT_TRUE(list.setTickState(2, 1));
    EXPECT_TRUE(list.setTickState(0, 1));
    EXPECT_EQ(list.tickState(2), 1);
    EXPECT_EQ(list.tickedCount(), 2);
    list.setAllTicks(0);
    EXPECT_EQ(list.tickedCount(), 0);
    list.setAllTicks(1);
    EXPECT_EQ(list.tickedCount(), 3);

    // Out of range: nothing written, neutral answers.
    EXPECT_FALSE(list.setCellText(3, kColumnIp, "x"));
    EXPECT_FALSE(list.setCellText(-1, kColumnIp, "x"));
    EXPECT_FALSE(list.setCellText(0, kColumnCount, "x"));
    EXPECT_FALSE(list.setTickState(3, 1));
    EXPECT_EQ(list.cellText(3, kColumnIp), "");
    EXPECT_EQ(list.cellText(0, -1), "");
    EXPECT_EQ(list.tickState(-1), 0);
    EXPECT_EQ(list.rowCount(), 3);

    // Numbering restarts at 0 after the clear, and the new first row must not show texts of the
    // deleted one.
    list.deleteAll();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.findRow(kColumnIp, ipOf(1)), -1);
    EXPECT_EQ(list.appendRow(), 0);
    EXPECT_EQ(list.cellText(0, kColumnIp), "");
}

TEST(DeviceList, TellsTheObserverOfEveryChangeUnderTheLock) {
    CriticalLock lock;
    DeviceList list(lock);
    RecordingObserver observer(list);
    list.setObserver(&observer);

    // Six events are expected from eight calls: the two writes to row 5 report nothing, and the
    // sort and the clear each report a single "all" instead of one event per cell.
    list.appendRow();
    list.appendRow();
    list.setCellText(1, kColumnLog, "ok");
    list.setTickState(0, 1);
    list.setCellText(5, kColumnLog, "lost");  // refused: no event
    list.setTickState(5, 1);
    sortListByColumn(list, kColumnLog);
    list.deleteAll();
    EXPECT_EQ(observer.events, (std::vector<std::string>{"append 0", "append 1", "cell 1,4",
                                                         "tick 0", "all", "all"}));
    EXPECT_FALSE(observer.lockFreeForOthers);

    // With the observer detached the list still accepts rows, but the event count stays at 6.
    list.setObserver(nullptr);
    list.appendRow();
    EXPECT_EQ(observer.events.size(), 6u);
}

TEST(DeviceList, SortMovesTextsWhileTicksStayWithPositions) {
    CriticalLock lock;
    DeviceList list(lock);
    // Sorted by name, c a b becomes a b c: row 0 then shows the phone that was in row 1, and "c"
    // moves from row 0 to row 2. The tick set on row 0 does not follow it.
    const char* names[] = {"c", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        list.appendRow();
        list.setCellText(i, kColumnIp, ipOf(i));
        list.setCellText(i, kColumnName, names[i]);
        list.setCellText(i, kColumnLog, "log of " + ipOf(i));
    }
    list.setTickState(0, 1);
    EXPECT_EQ(sortListByColumn(list, kColumnName), kSortResultDone);
    // Each log text names its own phone's address, so a sort that moved the columns of a row apart
    // would fail here.
    for (int r = 0; r < 3; ++r) {
        const std::string ip = list.cellText(r, kColumnIp);
        EXPECT_EQ(list.cellText(r, kColumnLog), "log of " + ip);
    }
    EXPECT_EQ(list.cellText(0, kColumnName), "a");
    EXPECT_EQ(list.cellText(0, kColumnIp), ipOf(1));
    EXPECT_EQ(list.tickState(0), 1);
    EXPECT_EQ(list.tickState(2), 0);
}

// A command's outcome belongs to the phone, as its 操作日志 text does: the sort carries both
// to the phone's new row, a result lands text and outcome together, and a phone listed twice
// keeps one outcome per row. The phone's health mark travels the same way.
TEST(DeviceList, OutcomesMoveWithTheirPhoneAndLandWithTheText) {
    CriticalLock lock;
    DeviceList list(lock);
    for (int i = 0; i < 4; ++i) {
        list.appendRow();
        list.setCellText(i, kColumnIp, ipOf(i == 3 ? 2 : 3 - i));  // .3 .2 .1 .2
    }
    list.setRowOutcome(0, RowOutcome::refused);
    list.setRowOutcome(1, RowOutcome::pending);
    list.setRowOutcome(3, RowOutcome::noMessage);
    const RowHealth offline{RowHealthState::offline, Clock::system().now()};
    EXPECT_TRUE(list.setRowHealthByAddress(ipOf(3), offline));
    EXPECT_FALSE(list.setRowHealthByAddress(ipOf(9), offline));
    sortListByColumn(list, kColumnIp);  // .1 .2 .2 .3
    EXPECT_EQ(list.rowHealth(3), offline);
    EXPECT_EQ(list.rowHealth(0).state, RowHealthState::unknown);
    EXPECT_EQ(list.rowOutcome(0), RowOutcome::none);
    EXPECT_EQ(list.rowOutcome(3), RowOutcome::refused);
    const std::multiset<RowOutcome> twice = {list.rowOutcome(1), list.rowOutcome(2)};
    EXPECT_EQ(twice, (std::multiset<RowOutcome>{RowOutcome::pending, RowOutcome::noMessage}));

    EXPECT_TRUE(list.setRowResultByAddress(ipOf(3), RowResult{"", RowOutcome::timedOut}));
    EXPECT_EQ(list.rowOutcome(3), RowOutcome::timedOut);
    EXPECT_TRUE(list.setRowResultByAddress(ipOf(1), RowResult{"ok"}));
    EXPECT_EQ(list.cellText(0, kColumnLog), "ok");
    EXPECT_EQ(list.rowOutcome(0), RowOutcome::answered);
    EXPECT_FALSE(list.setRowResultByAddress(ipOf(9), RowResult{"late"}));
    EXPECT_EQ(list.rowOutcome(9), RowOutcome::none);
}

// A reply's outcome as its row shows it; a stop (the program closing) leaves no outcome.
TEST(RowOutcomes, MessageRepliesByHowTheyEnded) {
    using net::RequestFailure;
    // Without a failure the body decides: a message key counts as answered even with an empty
    // value or a blank before the colon, and a body lacking it is noMessage. A cut-off body with
    // failure "other" is noMessage too.
    const struct {
        const char* body;
        RequestFailure failure;
        RowOutcome expected;
    } cases[] = {
        {R"({"code":0,"message":"ok"})", RequestFailure::none, RowOutcome::answered},
        {R"({"code":0,"message" : ""})", RequestFailure::none, RowOutcome::answered},
        {R"({"code":0})", RequestFailure::none, RowOutcome::noMessage},
        {"", RequestFailure::none, RowOutcome::noMessage},
        {R"({"code":0,"mess)", RequestFailure::other, RowOutcome::noMessage},
        {"", RequestFailure::refused, RowOutcome::refused},
        {"", RequestFailure::tooLarge, RowOutcome::tooLarge},
        {"", RequestFailure::stopped, RowOutcome::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageRowOutcome(DeviceReply{toBytes(c.body), c.failure}), c.expected)
            << c.body << " / " << net::failureWord(c.failure);
    }
}

TEST(DeviceList, WritesByAddressFollowTheDevice) {
    CriticalLock lock;
    DeviceList list(lock);
    for (int i = 0; i < 3; ++i) {
        list.appendRow();
        list.setCellText(i, kColumnIp, ipOf(3 - i));  // .3 .2 .1
    }
    sortListByColumn(list, kColumnIp);  // .1 .2 .3: the device at row 0 moved to row 2
    EXPECT_TRUE(list.setCellTextByAddress(ipOf(3), kColumnLog, "done"));
    EXPECT_EQ(list.cellText(2, kColumnLog), "done");
    EXPECT_EQ(list.cellText(0, kColumnLog), "");

    // The list is refilled while a result for .3 is still on its way. That result must be dropped,
    // not written to the row that now holds .9.
    list.deleteAll();
    list.appendRow();
    list.setCellText(0, kColumnIp, ipOf(9));
    EXPECT_FALSE(list.setCellTextByAddress(ipOf(3), kColumnLog, "late"));
    EXPECT_EQ(list.cellText(0, kColumnLog), "");
}

// Workers keep writing results by address while the UI thread sorts over and over: no write
// may be lost to a sort's rewrite or land on another device's row.
TEST(DeviceList, ConcurrentWritesSurviveSorting) {
    CriticalLock lock;
    DeviceList list(lock);
    constexpr int kRows = 40;
    constexpr int kWriters = 4;
    constexpr int kRounds = 60;
    for (int i = 0; i < kRows; ++i) {
        list.appendRow();
        list.setCellText(i, kColumnIp, ipOf(i));
        // 7 and 40 share no factor, so the 40 names are distinct but out of order (row 1 gets
        // name7, row 6 gets name2). The state column has only three values and so gives the sort
        // many ties.
        list.setCellText(i, kColumnName, "name" + std::to_string((i * 7) % kRows));
        list.setCellText(i, kColumnState, std::to_string(i % 3));
    }
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop variable changes. The list and
        // the counter are captured by reference, which holds because the threads are joined before
        // either goes away.
        writers.emplace_back([&list, &running, w] {
            for (int round = 1; round <= kRounds; ++round) {
                // Writer 1 takes phones 1, 5, 9 and so on. Each phone has exactly one writer, so
                // the text expected from the previous round is exact.
                for (int i = w; i < kRows; i += kWriters) {
                    // One lock spans the search, the read and the write. If it were released in
                    // between, a sort could move the phone and the row number would point at
                    // another one.
                    std::lock_guard<CriticalLock> guard(list.lock());
                    const int row = list.findRow(kColumnIp, ipOf(i));
                    // The previous round's result must still be in this device's row.
                    EXPECT_EQ(list.cellText(row, kColumnLog),
                              round == 1 ? std::string() : std::to_string(round - 1));
                    EXPECT_TRUE(
                        list.setCellTextByAddress(ipOf(i), kColumnLog, std::to_string(round)));
                }
                std::this_thread::yield();
            }
            running.fetch_sub(1);
        });
    }
    int sorts = 0;
    // Sorts until the writers finish, but at least 20 times should they finish early. The column
    // alternates between the name and the one after it, and the last argument is false for every
    // third sort, so both columns are sorted both ways.
    while (running.load() > 0 || sorts < 20) {
        sortListByColumn(list, kColumnName + sorts % 2, sorts % 3 != 0);
        ++sorts;
    }
    for (auto& t : writers)
        t.join();

    // The phone's number comes from its address, not its row, since the final order depends on the
    // last sort. From it follow the name and state the row must still carry.
    for (int r = 0; r < kRows; ++r) {
        const std::string ip = list.cellText(r, kColumnIp);
        const int i = std::stoi(ip.substr(ip.rfind('.') + 1));
        EXPECT_EQ(list.cellText(r, kColumnLog), std::to_string(kRounds)) << ip;
        EXPECT_EQ(list.cellText(r, kColumnName), "name" + std::to_string((i * 7) % kRows));
        EXPECT_EQ(list.cellText(r, kColumnState), std::to_string(i % 3));
    }
}

}  // namespace
}  // namespace vondrel
