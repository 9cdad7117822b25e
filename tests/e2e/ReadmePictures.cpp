// Makes the README's pictures of the window at work: the progress line of a batch running on
// phones some of which hang, the whole wall of 108 screens at a third of the design's size, and
// the health marks of the watch (自动巡检).
// The window and the monitor run on Qt's offscreen platform (a 1920 x 1080 desktop) against the
// simulated fleet on loopback, and are grabbed as PNG files.
//
//   readme_pictures DIR   writes DIR/window-batch-progress.png, DIR/monitor-wall-third.png and
//                         DIR/window-health-marks.png
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "AppTestSupport.h"
#include "SimProcess.h"
#include "app/AppContext.h"
#include "app/Application.h"
#include "app/BatchProgressBar.h"
#include "app/FleetWatch.h"
#include "app/MainWindow.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/StopToken.h"

namespace {

using namespace vondrel;

using test::processUntil;

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    processUntil([&] { return timer.elapsed() > ms; }, ms + 1000);
}

MainWindowOptions subnetOf(const test::SimProcess& sim) {
    const std::string& subnet = sim.subnet();
    const auto first = subnet.find('.');
    const auto second = subnet.find('.', first + 1);
    MainWindowOptions options;
    options.ip1 = QString::fromStdString(subnet.substr(0, first));
    options.ip2 = QString::fromStdString(subnet.substr(first + 1, second - first - 1));
    options.ip3 = QString::fromStdString(subnet.substr(second + 1));
    return options;
}

// A window over the simulated fleet of `simOptions`, its subnet scanned with 按钮1 as the
// operator would; `picture` then makes the picture and answers whether it was saved. The
// window's end raises the process-wide stop, which is reset for the next one.
bool withScannedFleet(const test::SimProcess::Options& simOptions,
                      const std::function<bool(MainWindow&, AppContext&)>& picture) {
    test::SimProcess sim(simOptions);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return false;
    }
    AppContext context;
    bool saved = false;
    {
        MainWindow window(context, subnetOf(sim));
        window.show();
        settle(200);
        auto* scanButton = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
        scanButton->click();
        const bool listed = processUntil(
            [&] {
                return context.deviceList().rowCount() >= simOptions.count &&
                       scanButton->isEnabled();
            },
            120000);
        if (listed)
            saved = picture(window, context);
        else
            std::fprintf(stderr, "the scan listed %d of %d phones\n",
                         context.deviceList().rowCount(), simOptions.count);
        context.batchBoard().cancelAll();
        closeMonitorFrame();
        waitForMonitorThreads(std::chrono::seconds(10));
        context.stopWork(std::chrono::seconds(10));
    }
    context.release();
    StopToken::global().reset();
    return saved;
}

// 停止脚本 on 40 phones of which the last 12 hang: grabbed while the batch still runs.
bool batchPicture(const std::string& path) {
    test::SimProcess::Options simOptions;
    simOptions.count = 40;
    simOptions.log = false;
    for (int host = 38; host < 50; ++host)
        simOptions.addFault(host, "silent@/recycle");
    return withScannedFleet(simOptions, [&](MainWindow& window, AppContext&) {
        window.findChild<QCheckBox*>(QStringLiteral("选择框1"))->click();
        window.findChild<QPushButton*>(QStringLiteral("按钮5"))->click();
        processUntil(
            [&] { return window.batchProgress().text().contains(QStringLiteral("完成 28 /")); },
            60000);
        // The rows still waiting for their phones, at the end of the list.
        window.findChild<QTreeView*>(QStringLiteral("超级列表框1"))->scrollToBottom();
        settle(300);
        return window.grab().save(QString::fromStdString(path));
    });
}

// 监控全部 on 108 phones, then 三分之一: every screen on one 1920 x 1080 screen.
bool wallPicture(const std::string& path) {
    test::SimProcess::Options simOptions;
    simOptions.count = 108;
    simOptions.log = false;
    simOptions.args = {"--threads", "4"};
    return withScannedFleet(simOptions, [&](MainWindow& window, AppContext&) {
        window.monitorAll();
        MonitorFrame* frame = currentMonitorFrame();
        if (frame == nullptr)
            return false;
        frame->setViewSize(ViewSize::third);
        const bool all = processUntil(
            [&] {
                for (MonitorView* view : frame->views())
                    if (view == nullptr || view->canvas()->picture().isNull())
                        return false;
                return true;
            },
            60000);
        if (!all)
            std::fprintf(stderr, "not every view had a picture in time\n");
        settle(500);
        return frame->grab().save(QString::fromStdString(path));
    });
}

// The watch on six phones and two rows without one: two screens frozen under running scripts, a
// script that stopped by itself, a phone listed earlier that is gone, and one an inventory
// expects that never answered. The still-after time is cut to seconds so the picture is quick.
bool healthPicture(const std::string& path) {
    test::SimProcess::Options simOptions;
    simOptions.count = 6;
    simOptions.log = false;
    simOptions.fleetJson = R"({"phones": [
        {"host": 11, "running": true, "faults": ["still"]},
        {"host": 12, "running": true, "faults": ["still"]},
        {"host": 13, "running": true, "faults": ["scriptstop:6000"]}]})";
    return withScannedFleet(simOptions, [&](MainWindow& window, AppContext& context) {
        DeviceList& list = context.deviceList();
        // The scan listed the phones in order: the first row's address gives the subnet.
        const std::string first = list.cellText(0, kColumnIp);
        const std::string subnet = first.substr(0, first.rfind('.'));
        const int gone = list.appendRow();
        list.setCellText(gone, kColumnIp, subnet + ".9");
        list.setCellText(gone, kColumnName, "备用机");
        list.setCellText(gone, kColumnState, "未运行脚本");
        FleetWatch& watch = window.watch();
        watch.expect({subnet + ".16"});
        HealthRule quick;
        quick.stillAfter = std::chrono::seconds(3);
        watch.model().setRule(quick);
        watch.setPeriod(std::chrono::seconds(1));
        window.setWatching(true);
        const auto wears = [&](const std::string& address, RowHealthState state) {
            return list.rowHealth(list.findRow(kColumnIp, address)).state == state;
        };
        const bool shown = processUntil(
            [&] {
                return wears(subnet + ".11", RowHealthState::screenStill) &&
                       wears(subnet + ".12", RowHealthState::screenStill) &&
                       wears(subnet + ".13", RowHealthState::scriptStopped) &&
                       wears(subnet + ".9", RowHealthState::offline);
            },
            60000);
        if (!shown)
            std::fprintf(stderr, "the rows did not reach their marks in time\n");
        window.setWatching(false);
        settle(300);
        return shown && window.grab().save(QString::fromStdString(path));
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: readme_pictures DIR\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VONDREL_DESKTOP_SCREEN_FILE, 1);
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    QApplication application(argc, argv);
    applyOperatorLook(application);
    const std::string dir = argv[1];
    const bool batch = batchPicture(dir + "/window-batch-progress.png");
    const bool wall = wallPicture(dir + "/monitor-wall-third.png");
    const bool health = healthPicture(dir + "/window-health-marks.png");
    std::printf("%s: %s\n%s: %s\n%s: %s\n", "window-batch-progress.png",
                batch ? "written" : "FAILED", "monitor-wall-third.png", wall ? "written" : "FAILED",
                "window-health-marks.png", health ? "written" : "FAILED");
    return batch && wall && health ? 0 : 1;
}
