// What the window shows of each phone's health against the simulated fleet: a rescan's
// refresh of listed rows and their 离线 mark, the watch (自动巡检) and its marks, 选中异常, the
// phones an inventory expects, and the command line that starts them.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAction>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "app/Application.h"
#include "app/ExpectedPhones.h"
#include "app/FleetWatch.h"
#include "control/DeviceProtocol.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

MainWindowOptions subnetOf(const test::SimProcess& sim) {
    const QStringList octets = QString::fromStdString(sim.subnet()).split(QLatin1Char('.'));
    MainWindowOptions options;
    options.ip1 = octets.value(0);
    options.ip2 = octets.value(1);
    options.ip3 = octets.value(2);
    return options;
}

class FleetHealth : public ::testing::Test {
  protected:
    using ExtraOptions = std::function<MainWindowOptions(const test::SimProcess&)>;
    FleetHealth() = default;
    FleetHealth(test::SimProcess::Options simOptions, const ExtraOptions& extra)
        : sim(std::move(simOptions)), shell(withSubnet(sim, extra(sim))) {}
    void SetUp() override { ASSERT_TRUE(sim.running()) << sim.error(); }

    static MainWindowOptions withSubnet(const test::SimProcess& sim, MainWindowOptions options) {
        const MainWindowOptions subnet = subnetOf(sim);
        options.ip1 = subnet.ip1;
        options.ip2 = subnet.ip2;
        options.ip3 = subnet.ip3;
        return options;
    }
    QAction* menuAction(const char* name) {
        for (QAction* action : shell.window->popupMenu().actions()) {
            if (action->objectName() == QString::fromUtf8(name))
                return action;
        }
        return nullptr;
    }
    RowHealthState health(const std::string& address) {
        return shell.list().rowHealth(rowOf(address)).state;
    }
    // Waits until the row of `address` wears `state`.
    bool becomes(const std::string& address, RowHealthState state) {
        return processUntil([&] { return health(address) == state; }, 60000);
    }
    QString tip(const std::string& address) {
        processPending();
        return stateCell(rowOf(address), Qt::ToolTipRole).toString();
    }

    QVariant stateCell(int row, int role) {
        return view->model()->index(row, kColumnState).data(role);
    }
    int rowOf(const std::string& address) { return shell.list().findRow(kColumnIp, address); }
    bool scan() {
        auto* button = shell.find<QPushButton>("按钮1");
        QTest::mouseClick(button, Qt::LeftButton);
        return processUntil(
            [&] {
                return button->isEnabled() &&
                       shell.context->launcher().waitForAll(std::chrono::seconds(0));
            },
            60000);
    }
    int requests(const std::string& target) {
        int count = 0;
        for (const auto& line : sim.logLines())
            count += line.value("target", "") == target;
        return count;
    }

    test::SimProcess sim{test::SimProcess::Options{10, 3, {}, {}, true}};
    test::Shell shell{withSubnet(sim, {})};
    QTreeView* view = shell.find<QTreeView>("超级列表框1");
};

// The operator's rescan: a listed phone shows what it says now, a listed phone that no longer
// answers wears the 离线 mark with a tooltip that says so; no row doubles, none goes. The
// scan asks exactly what it always did: one probe per host.
TEST_F(FleetHealth, ARescanShowsEachListedPhoneAsItIsNow) {
    ASSERT_TRUE(scan());
    ASSERT_EQ(shell.list().rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(stateCell(row, Qt::DisplayRole).toString(), "未运行脚本");
        EXPECT_TRUE(stateCell(row, Qt::DecorationRole).value<QIcon>().isNull());
        EXPECT_FALSE(stateCell(row, Qt::ToolTipRole).isValid());
    }
    // A phone listed earlier that is not there any more, and a script started from the phone.
    shell.addDevice(sim.subnet() + ".77", "gone", "正在运行脚本", "ok");
    ASSERT_FALSE(sendDeviceRequest(sim.ip(1), DeviceRequest::runScript, Bytes{'x'}).empty());

    ASSERT_TRUE(scan());
    processPending();
    ASSERT_EQ(shell.list().rowCount(), 4);
    const int gone = rowOf(sim.subnet() + ".77");
    EXPECT_EQ(stateCell(rowOf(sim.ip(1)), Qt::DisplayRole).toString(), "正在运行脚本");
    EXPECT_EQ(stateCell(rowOf(sim.ip(0)), Qt::DisplayRole).toString(), "未运行脚本");
    EXPECT_EQ(stateCell(gone, Qt::DisplayRole).toString(), "正在运行脚本");
    EXPECT_FALSE(stateCell(gone, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(stateCell(gone, Qt::ToolTipRole).toString().startsWith(QStringLiteral("离线 ")))
        << stateCell(gone, Qt::ToolTipRole).toString().toStdString();
    EXPECT_EQ(stateCell(gone, Qt::AccessibleDescriptionRole), stateCell(gone, Qt::ToolTipRole));
    EXPECT_EQ(view->model()->index(gone, kColumnLog).data().toString(), "ok");
    EXPECT_TRUE(stateCell(rowOf(sim.ip(0)), Qt::DecorationRole).value<QIcon>().isNull());
    // Two scans of 255 hosts, three of which are phones: nothing else went out.
    EXPECT_EQ(requests("/deviceinfo"), 6);
    EXPECT_EQ(sim.logLines().size(), 7u);  // and the test's own run request
}

// The command line: --watch takes a period in seconds, --expect a target-list file.
TEST(CommandLine, WatchAndExpectAreReadBeforeTheWindowOpens) {
    auto parsed = parseCommandLine({"vondrel-center"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->watchSeconds, 0) << "off unless asked for";
    EXPECT_TRUE(parsed->expected.empty());
    parsed = parseCommandLine({"vondrel-center", "--watch", "30"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->watchSeconds, 30);
    for (const char* bad : {"0", "-5", "ten", "86401", ""})
        EXPECT_FALSE(parseCommandLine({"vondrel-center", "--watch", bad})) << bad;
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--watch"}));

    const std::string path = ::testing::TempDir() + "expect-" + std::to_string(::getpid());
    {
        std::ofstream out(path);
        out << "# rack 3\n127.0.0.10\n127.000.0.011 spare\n\nnot-a-phone\n127.0.0.10\n";
    }
    parsed = parseCommandLine({"vondrel-center", QString::fromStdString("--expect=" + path)});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->expected, (std::vector<std::string>{"127.0.0.10", "127.0.0.11"}));
    // An inventory of more phones than the window lists is refused whole.
    {
        std::ofstream out(path);
        for (std::size_t i = 0; i <= kExpectedPhonesLimit; ++i)
            out << "127.1." << i / 256 << "." << i % 256 << "\n";
    }
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--expect", QString::fromStdString(path)}));
    std::filesystem::remove(path);
    EXPECT_FALSE(parseCommandLine({"vondrel-center", "--expect", QString::fromStdString(path)}))
        << "a file that is not there";
}

MainWindowOptions watching(int seconds) {
    MainWindowOptions options;
    options.watchSeconds = seconds;
    return options;
}

class FleetWatchOn : public FleetHealth {
  protected:
    FleetWatchOn() : FleetHealth({10, 3, {}, {}, true}, [](const auto&) { return watching(1); }) {}
};

// With --watch the watch runs from the start and its menu command is checked. Every row then
// follows its phone: a script started or stopped from the phone shows in 设备状态 and as
// 脚本已停止, a phone that stops answering wears 离线 after two probes. 选中异常 ticks exactly the
// rows whose health is not online, says how many, and makes the first of them current. The watch
// sends nothing but the scan's probe and, for a phone whose script runs, the monitor's frame.
TEST_F(FleetWatchOn, EveryRowFollowsItsPhoneAndTickAbnormalTicksTheOnesThatAreNot) {
    for (int i = 0; i < 3; ++i)
        shell.addDevice(sim.ip(i), "phone" + std::to_string(i), "未运行脚本");
    const std::string nobody = sim.subnet() + ".90";
    shell.addDevice(nobody, "nobody", "正在运行脚本");
    QAction* watch = menuAction("自动巡检");
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isCheckable());
    EXPECT_TRUE(watch->isChecked());
    EXPECT_TRUE(shell.window->watch().running());
    EXPECT_EQ(shell.window->watch().period(), std::chrono::seconds(1));

    ASSERT_FALSE(sendDeviceRequest(sim.ip(1), DeviceRequest::runScript, Bytes{'x'}).empty());
    ASSERT_TRUE(processUntil(
        [&] { return shell.list().cellText(rowOf(sim.ip(1)), kColumnState) == "正在运行脚本"; },
        60000));
    ASSERT_TRUE(becomes(nobody, RowHealthState::offline));
    EXPECT_TRUE(tip(nobody).startsWith(QStringLiteral("离线 "))) << tip(nobody).toStdString();
    EXPECT_FALSE(stateCell(rowOf(nobody), Qt::DecorationRole).value<QIcon>().isNull());

    ASSERT_FALSE(sendDeviceRequest(sim.ip(1), DeviceRequest::stopScript).empty());
    ASSERT_TRUE(becomes(sim.ip(1), RowHealthState::scriptStopped));
    EXPECT_EQ(tip(sim.ip(1)), "脚本已停止");
    EXPECT_EQ(shell.list().cellText(rowOf(sim.ip(1)), kColumnState), "未运行脚本");
    EXPECT_EQ(health(sim.ip(0)), RowHealthState::online);
    EXPECT_FALSE(stateCell(rowOf(sim.ip(0)), Qt::ToolTipRole).isValid());

    shell.list().setTickState(rowOf(sim.ip(0)), 1);
    menuAction("选中异常")->trigger();
    processPending();
    for (int row = 0; row < shell.list().rowCount(); ++row) {
        const bool abnormal = isAbnormalHealth(shell.list().rowHealth(row).state);
        EXPECT_EQ(shell.list().tickState(row), abnormal ? 1 : 0) << row;
    }
    EXPECT_EQ(shell.find<QLabel>("标签_提示")->text(), QStringLiteral("已选中：2"));
    EXPECT_EQ(view->currentIndex().row(), rowOf(sim.ip(1)));

    watch->trigger();
    EXPECT_FALSE(watch->isChecked());
    EXPECT_FALSE(shell.window->watch().running());

    const std::string frameTarget = requestUrl("127.0.0.1", DeviceRequest::liveFrame).substr(15);
    for (const auto& line : sim.logLines()) {
        const std::string target = line.value("target", "");
        if (target == "/deviceinfo") {
            EXPECT_EQ(line.value("method", ""), "POST");
            EXPECT_EQ(line.value("bodyLength", -1), 0) << "the scan's own probe";
        } else if (target == frameTarget) {
            EXPECT_EQ(line.value("ip", ""), sim.ip(1)) << "frames only of a running script";
        } else {
            EXPECT_TRUE(target == "/spawn" || target == "/recycle") << target;
        }
    }
}

class FleetStillScreens : public FleetHealth {
  protected:
    FleetStillScreens()
        : FleetHealth({10, 2, {"--frames", "1"}, {}, true},
                      [](const auto&) { return MainWindowOptions{}; }) {}
};

// Two phones whose scripts run and whose screens never change (one frame, sent again and
// again): both are seen still. The one open in the monitor is judged by the frames its view
// already fetches, and the watch fetches none of its own for it; the other costs the watch one
// frame a cycle.
TEST_F(FleetStillScreens, AStillScreenIsSeenAndAnOpenViewSpendsNoFrameOfTheWatch) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(sendDeviceRequest(sim.ip(i), DeviceRequest::runScript, Bytes{'x'}).empty());
        shell.addDevice(sim.ip(i), "phone" + std::to_string(i), "正在运行脚本");
    }
    processPending();
    view->selectionModel()->select(view->model()->index(0, kColumnIp),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    shell.window->monitorSelected();
    MonitorFrame* frame = currentMonitorFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->views().size(), 1u);
    MonitorView* shown = frame->views()[0];
    ASSERT_TRUE(processUntil([&] { return !shown->canvas()->picture().isNull(); }));

    FleetWatch& watch = shell.window->watch();
    HealthRule quick;
    quick.stillAfter = std::chrono::seconds(2);
    watch.model().setRule(quick);
    watch.setPeriod(std::chrono::seconds(1));
    menuAction("自动巡检")->trigger();
    ASSERT_TRUE(watch.running());
    ASSERT_TRUE(becomes(sim.ip(0), RowHealthState::screenStill));
    ASSERT_TRUE(becomes(sim.ip(1), RowHealthState::screenStill));
    EXPECT_TRUE(tip(sim.ip(1)).startsWith(QStringLiteral("画面静止 ")))
        << tip(sim.ip(1)).toStdString();
    EXPECT_EQ(watch.framesFetchedFor(sim.ip(0)), 0);
    EXPECT_GE(watch.framesFetchedFor(sim.ip(1)), 1);
    EXPECT_LE(static_cast<std::uint64_t>(watch.framesFetchedFor(sim.ip(1))), watch.cycles() + 1);
    closeMonitorFrame();
}

class FleetExpected : public FleetHealth {
  protected:
    static MainWindowOptions expecting(const test::SimProcess& sim) {
        MainWindowOptions options;
        options.expected = {sim.ip(0), sim.subnet() + ".91"};
        return options;
    }
    FleetExpected() : FleetHealth({10, 2, {}, {}, true}, expecting) {}
};

// The phones an inventory expects are listed at once, marked 失踪; the scan finds the ones
// that are there (they lose the mark and show what they report), and the one that is not stays
// 失踪, neither offline nor removed.
TEST_F(FleetExpected, ExpectedPhonesAreListedMissingUntilAScanFindsThem) {
    test::Shell& expected = shell;
    QTreeView* list = view;
    const std::string absent = sim.subnet() + ".91";
    ASSERT_EQ(expected.list().rowCount(), 2);
    processPending();
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(expected.list().rowHealth(row).state, RowHealthState::missing);
        EXPECT_EQ(list->model()->index(row, kColumnState).data(Qt::ToolTipRole).toString(), "失踪");
        EXPECT_FALSE(list->model()
                         ->index(row, kColumnState)
                         .data(Qt::DecorationRole)
                         .value<QIcon>()
                         .isNull());
    }
    EXPECT_TRUE(expected.list().rowHealth(0).state == RowHealthState::missing);
    EXPECT_FALSE(expected.window->watch().running()) << "an inventory alone starts no watch";

    auto* button = expected.find<QPushButton>("按钮1");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(processUntil(
        [&] {
            return button->isEnabled() &&
                   expected.context->launcher().waitForAll(std::chrono::seconds(0));
        },
        60000));
    ASSERT_EQ(expected.list().rowCount(), 3);
    const int found = expected.list().findRow(kColumnIp, sim.ip(0));
    EXPECT_EQ(expected.list().rowHealth(found).state, RowHealthState::online);
    EXPECT_EQ(expected.list().cellText(found, kColumnState), "未运行脚本");
    EXPECT_EQ(expected.list().cellText(found, kColumnName), "模拟设备10");
    EXPECT_EQ(expected.list().rowHealth(expected.list().findRow(kColumnIp, absent)).state,
              RowHealthState::missing);
}

}  // namespace
}  // namespace vondrel
