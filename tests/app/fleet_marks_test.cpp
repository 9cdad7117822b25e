#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "control/RowOutcome.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

// The phones of the table below, by last octet from 10; the simulator serves 10 to 14.
std::vector<std::string> markFaults() {
    return {"--fault", "11=garbage", "--fault", "12=huge:2000000",
            "--fault", "13=silent",  "--fault", "14=slow:2500"};
}

struct MarkCase {
    const char* what;
    std::string address;
    RowOutcome outcome;
    const char* text;     // the 操作日志 text, as the command writes it
    const char* toolTip;  // "" for no mark
};

class FleetMarks : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.running()) << sim.error(); }

    QVariant cell(int row, int role) { return view->model()->index(row, kColumnLog).data(role); }
    void runMenu(const char* command) {
        for (QAction* action : shell.window->popupMenu().actions()) {
            if (action->text() == QString::fromUtf8(command))
                action->trigger();
        }
        processPending();
    }
    int requestsTo(const std::string& ip, const std::string& target) {
        int count = 0;
        for (const auto& line : sim.logLines())
            count += line.value("ip", "") == ip && line.value("target", "") == target;
        return count;
    }
    void stopScripts() { QTest::mouseClick(shell.find<QPushButton>("按钮5"), Qt::LeftButton); }

    test::SimProcess sim{test::SimProcess::Options{10, 5, markFaults(), {}, true}};
    test::Shell shell;
    QTreeView* view = shell.find<QTreeView>("超级列表框1");
};

// One batch over phones that end every way a request can: each row keeps the text the command
// wrote, with its outcome beside it; a slow phone's row is pending, its old text greyed, until
// its reply lands.
TEST_F(FleetMarks, EveryRowShowsHowItsCommandEndedBesideItsText) {
    const MarkCase cases[] = {
        {"ok", sim.ip(0), RowOutcome::answered, "ok", ""},
        {"no message", sim.ip(1), RowOutcome::noMessage, "", "回复中没有消息"},
        {"too large", sim.ip(2), RowOutcome::tooLarge, "", "回复过大"},
        {"time-out", sim.ip(3), RowOutcome::timedOut, "", "超时"},
        {"slow, then ok", sim.ip(4), RowOutcome::answered, "ok", ""},
        {"refused", sim.ip(5), RowOutcome::refused, "", "连接被拒绝"},
        {"unreachable", "198.51.100.7", RowOutcome::unreachable, "", "无法连接"},
        {"not an address", "phone.local", RowOutcome::badAddress, "", "地址无效"},
    };
    for (const MarkCase& c : cases)
        shell.addDevice(c.address, c.what, "未运行脚本", "earlier");
    shell.list().setAllTicks(1);
    processPending();

    stopScripts();
    const int slow = 4;
    ASSERT_TRUE(processUntil([&] { return shell.list().rowOutcome(slow) == RowOutcome::pending; }));
    processPending();
    EXPECT_EQ(cell(slow, Qt::DisplayRole).toString(), "earlier");
    EXPECT_FALSE(cell(slow, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(cell(slow, Qt::ForegroundRole).value<QBrush>().color(),
              view->palette().color(QPalette::Disabled, QPalette::Text));

    ASSERT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(90)));
    ASSERT_TRUE(processUntil([&] {
        processPending();
        return cell(slow, Qt::DisplayRole).toString() == "ok";
    }));
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const MarkCase& c = cases[row];
        EXPECT_EQ(shell.list().rowOutcome(row), c.outcome) << c.what;
        EXPECT_EQ(cell(row, Qt::DisplayRole).toString(), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(cell(row, Qt::ToolTipRole).toString(), QString::fromUtf8(c.toolTip)) << c.what;
        EXPECT_EQ(cell(row, Qt::DecorationRole).value<QIcon>().isNull(), *c.toolTip == '\0')
            << c.what;
        EXPECT_FALSE(cell(row, Qt::ForegroundRole).isValid()) << c.what;
        // The other cells are the scan's, untouched.
        EXPECT_EQ(view->model()->index(row, kColumnName).data().toString(),
                  QString::fromUtf8(c.what));
        EXPECT_EQ(view->model()->index(row, kColumnIp).data().toString(),
                  QString::fromStdString(c.address));
    }

    // A new batch clears the marks of the rows it posts, and only theirs.
    shell.list().setAllTicks(0);
    shell.list().setTickState(0, 1);
    shell.list().setTickState(5, 1);
    stopScripts();
    ASSERT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(30)));
    EXPECT_EQ(shell.list().rowOutcome(0), RowOutcome::answered);
    EXPECT_EQ(shell.list().rowOutcome(5), RowOutcome::refused);
    EXPECT_EQ(shell.list().rowOutcome(1), RowOutcome::noMessage);
    EXPECT_EQ(shell.list().rowOutcome(6), RowOutcome::unreachable);
}

// 选中失败 ticks exactly the rows that failed or answered without a message, and a second stop
// goes to them alone.
TEST_F(FleetMarks, TickFailedTicksOnlyTheFailedRowsAndTheRetryReachesOnlyThem) {
    for (int i = 0; i < 3; ++i)
        shell.addDevice(sim.ip(i), "phone" + std::to_string(i));  // ok, no message, too large
    shell.addDevice(sim.ip(5), "off");                            // refused
    shell.list().setAllTicks(1);
    processPending();
    stopScripts();
    ASSERT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(60)));
    ASSERT_EQ(requestsTo(sim.ip(0), "/recycle"), 1);

    shell.list().setTickState(0, 1);
    runMenu("选中失败");
    EXPECT_EQ(shell.list().tickState(0), 0);
    EXPECT_EQ(shell.list().tickState(1), 1);
    EXPECT_EQ(shell.list().tickState(2), 1);
    EXPECT_EQ(shell.list().tickState(3), 1);
    EXPECT_EQ(shell.find<QLabel>("标签_提示")->text(), QStringLiteral("已选中：3"));

    stopScripts();
    ASSERT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(requestsTo(sim.ip(0), "/recycle"), 1);
    EXPECT_EQ(requestsTo(sim.ip(1), "/recycle"), 2);
    EXPECT_EQ(requestsTo(sim.ip(2), "/recycle"), 2);
}

// 选中失败 pressed while a batch still runs: a row whose request is pending has not failed (yet),
// so it is not ticked; every way a row can stand is tried.
TEST_F(FleetMarks, TickFailedWhileRowsArePendingTicksOnlyWhatHasFailed) {
    const std::pair<RowOutcome, int> rows[] = {
        {RowOutcome::pending, 0},   {RowOutcome::none, 0},     {RowOutcome::answered, 0},
        {RowOutcome::noMessage, 1}, {RowOutcome::refused, 1},  {RowOutcome::unreachable, 1},
        {RowOutcome::timedOut, 1},  {RowOutcome::tooLarge, 1}, {RowOutcome::badAddress, 1},
        {RowOutcome::pending, 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        shell.addDevice("127.0.0." + std::to_string(100 + i), "row" + std::to_string(i));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_TRUE(shell.list().setRowOutcome(static_cast<int>(i), rows[i].first));
        shell.list().setTickState(static_cast<int>(i), 1 - rows[i].second);  // each the wrong way
    }
    processPending();
    runMenu("选中失败");
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(shell.list().tickState(static_cast<int>(i)), rows[i].second) << i;
    EXPECT_EQ(shell.find<QLabel>("标签_提示")->text(), QStringLiteral("已选中：6"));
}

// Both reboots against a phone that refuses and one that never answers: the silent phone took
// the request (it reboots), the refusing one did not, and its row says so.
TEST_F(FleetMarks, ARebootIsMarkedFailedOnlyWhenItNeverReachedThePhone) {
    shell.addDevice(sim.ip(5), "off");
    shell.addDevice(sim.ip(3), "silent");
    auto* operations = shell.find<QComboBox>("组合框_其他操作");
    for (int index : {0, 1}) {
        shell.list().setAllTicks(1);
        operations->setCurrentIndex(index);
        QTest::mouseClick(shell.find<QPushButton>("按钮6"), Qt::LeftButton);
        ASSERT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(90))) << index;
        processPending();
        EXPECT_EQ(shell.list().rowOutcome(0), RowOutcome::refused) << index;
        EXPECT_EQ(cell(0, Qt::ToolTipRole).toString(), "连接被拒绝") << index;
        EXPECT_EQ(shell.list().cellText(0, kColumnLog), "") << index;
        EXPECT_EQ(shell.list().rowOutcome(1), RowOutcome::answered) << index;
        EXPECT_EQ(shell.list().cellText(1, kColumnLog), "ok") << index;
        EXPECT_TRUE(cell(1, Qt::DecorationRole).value<QIcon>().isNull()) << index;
    }
}

}  // namespace
}  // namespace vondrel
