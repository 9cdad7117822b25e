// What the window shows of each phone's health against the simulated fleet: a rescan's
// refresh of listed rows and their 离线 mark.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <string>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "control/DeviceProtocol.h"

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
    void SetUp() override { ASSERT_TRUE(sim.running()) << sim.error(); }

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
    test::Shell shell{subnetOf(sim)};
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

}  // namespace
}  // namespace vondrel
