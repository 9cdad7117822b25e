#include <gtest/gtest.h>

#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdio>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "discovery/SubnetScan.h"

namespace vondrel {
namespace {

using test::processPending;
using test::processUntil;

void setSubnet(test::Shell& shell, const std::string& subnet) {
    const QStringList octets = QString::fromStdString(subnet).split('.');
    shell.find<QLineEdit>("编辑框_ip1")->setText(octets[0]);
    shell.find<QLineEdit>("编辑框_ip2")->setText(octets[1]);
    shell.find<QLineEdit>("编辑框_ip3")->setText(octets[2]);
}

// The buttons reach the scan and the batch commands; the replies land in the devices' rows.
TEST(FleetCommands, ScanByEnterThenStopScriptsOnTheTickedPhones) {
    // Each stop reply carries a padding member before its message, so the cell must hold the
    // message cut out of the body, not the body.
    test::SimProcess sim(4, {"--fault", "all=huge:3000@/recycle"});
    ASSERT_TRUE(sim.running()) << sim.error();
    test::Shell shell;
    std::vector<QString> shown;
    shell.window->recordMessagesInstead(
        [&](const QString& text, const QString&) { shown.push_back(text); });
    setSubnet(shell, sim.subnet());
    auto* scan = shell.find<QPushButton>("按钮1");
    auto* view = shell.find<QTreeView>("超级列表框1");

    // Enter released in the third octet box starts the scan like 按钮1.
    QTest::keyClick(shell.find<QLineEdit>("编辑框_ip3"), Qt::Key_Return);
    EXPECT_TRUE(scanRunning());
    ASSERT_TRUE(processUntil([&] { return !scanRunning() && scan->isEnabled(); }, 120000));
    processPending();
    ASSERT_EQ(view->model()->rowCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(shell.list().findRow(kColumnIp, sim.ip(i)), 0) << i;

    // Tick rows 1 and 3 of the list, stop their scripts: only those rows get a reply.
    shell.list().setTickState(1, 1);
    shell.list().setTickState(3, 1);
    QTest::mouseClick(shell.find<QPushButton>("按钮5"), Qt::LeftButton);
    ASSERT_TRUE(processUntil(
        [&] {
            return !shell.list().cellText(1, kColumnLog).empty() &&
                   !shell.list().cellText(3, kColumnLog).empty();
        },
        60000));
    EXPECT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(60)));
    processPending();
    // What the operator sees, read from the view's own model.
    const auto logCell = [&](int row) {
        return view->model()->index(row, kColumnLog).data().toString();
    };
    EXPECT_EQ(logCell(1), QStringLiteral("ok"));
    EXPECT_EQ(logCell(3), QStringLiteral("ok"));
    EXPECT_EQ(logCell(0), QString());
    EXPECT_EQ(logCell(2), QString());

    // Without a chosen file, running or sending a script only says so.
    QTest::mouseClick(shell.find<QPushButton>("按钮4"), Qt::LeftButton);
    QTest::mouseClick(shell.find<QPushButton>("按钮7"), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown[0], QStringLiteral("请先选择脚本文件"));
    EXPECT_EQ(shown[1], QStringLiteral("请先选择脚本文件"));

    // No operation chosen in the combo box: 操作设备 sends nothing.
    const int before = static_cast<int>(sim.logLines().size());
    EXPECT_EQ(shell.find<QComboBox>("组合框_其他操作")->currentIndex(), -1);
    QTest::mouseClick(shell.find<QPushButton>("按钮6"), Qt::LeftButton);
    EXPECT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(static_cast<int>(sim.logLines().size()), before);
}

// A script file that cannot be sent (over 64 MiB, missing, a folder) is refused with a message
// box in the real window, and no phone receives anything: the rows are not shown as done.
TEST(FleetCommands, AScriptFileThatCannotBeSentIsRefusedWithAMessage) {
    test::SimProcess sim(1, {});
    ASSERT_TRUE(sim.running()) << sim.error();
    test::Shell shell;
    std::vector<std::pair<QString, QString>> shown;
    shell.window->recordMessagesInstead(
        [&](const QString& text, const QString& caption) { shown.emplace_back(text, caption); });
    shell.addDevice(sim.ip(0), "phone");
    shell.list().setTickState(0, 1);
    char pattern[] = "/tmp/vondrel-big-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: nothing is written
    close(fd);
    const std::pair<std::string, QString> cases[] = {
        {pattern, QStringLiteral("脚本文件过大")},
        {std::string(pattern) + ".missing.lua", QStringLiteral("无法读取脚本文件")},
        {"/tmp", QStringLiteral("无法读取脚本文件")},
    };
    for (const auto& [path, message] : cases) {
        shown.clear();
        shell.find<QLineEdit>("编辑框_脚本文件名")->setText(QString::fromStdString(path));
        shell.find<QLineEdit>("编辑框_要发送的脚本文件名")->setText(QString::fromStdString(path));
        QTest::mouseClick(shell.find<QPushButton>("按钮4"), Qt::LeftButton);
        QTest::mouseClick(shell.find<QPushButton>("按钮7"), Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return shown.size() == 2; })) << path;
        EXPECT_TRUE(shell.context->launcher().waitForAll(std::chrono::seconds(60)));
        processPending();
        for (const auto& [text, caption] : shown) {
            EXPECT_EQ(text, message) << path;
            EXPECT_EQ(caption, QStringLiteral("信息：")) << path;
        }
    }
    EXPECT_TRUE(sim.logLines().empty());
    EXPECT_EQ(shell.list().cellText(0, kColumnLog), "");
    std::remove(pattern);
}

// Closing the window in the middle of a scan whose phones take a minute to answer: the stop
// reaches every request in flight, so shutdown does not wait the minute out.
TEST(FleetCommands, ClosingDuringASlowScanStopsEveryRequest) {
    test::SimProcess sim(200, {"--fault", "all=slow:60000"});
    ASSERT_TRUE(sim.running()) << sim.error();
    test::Shell shell;
    setSubnet(shell, sim.subnet());
    QTest::mouseClick(shell.find<QPushButton>("按钮1"), Qt::LeftButton);
    ASSERT_TRUE(scanRunning());
    // Let the fan-out post a good share of the hosts.
    QElapsedTimer posting;
    posting.start();
    processUntil([&] { return posting.elapsed() > 2500; }, 10000);

    QElapsedTimer closing;
    closing.start();
    shell.window->close();
    EXPECT_TRUE(shell.context->stopWork(std::chrono::seconds(40)));
    std::printf("stopped a scan with requests in flight in %lld ms\n",
                static_cast<long long>(closing.elapsed()));
    EXPECT_FALSE(scanRunning());
}

}  // namespace
}  // namespace vondrel
