// The program's own start-up and shutdown around the real main window, driven through a list
// of steps that are run one after the other once the window shows, for tests and benchmarks
// against hostile phones:
//
//   e2e_hostile_center --subnet A.B.C [--shots DIR] [--wait-limit MS] STEP...
//
//   scan                 press 扫描设备 and wait until the scan has ended
//   rows FIRST COUNT     list A.B.C.FIRST ... as rows, unticked
//   tick TEXT            tick the rows whose address cell is TEXT exactly ("all": every row);
//                        in TEXT and FILE an "@" stands for "A.B.C."
//   stop | run FILE | operate INDEX
//                        press 停止脚本, or 运行脚本 with FILE, or 操作设备 with the combo box
//                        at INDEX; wait until the command has ended (scan too), or at most
//                        the wait limit (60 s), after which "<step>-unfinished" is printed
//   monitor              监控全部, as the operator opens it
//   monitor-building     the same, saying "building" from inside the build and "built N"
//                        after it, N being the views the frame then has
//   shot SLOT [TIMES]    double-click the view of SLOT (a number, or the address the slot
//                        shows), TIMES times in a row (1)
//   wait MS              let the program run on its own for MS
//   dump                 one "row {json}" line per row of the device list
//
// Each step that waits prints "<step>-ms N". After the last step the program prints
// "done hwm-kib N rss-kib M" and runs until SIGTERM, which closes the window as the operator would;
// it prints "stall-max-ms X" (the worst lateness of a 10 ms timer on the UI thread over the whole
// run) and "closing" before it does. Shutdown is the product's own.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/AppContext.h"
#include "app/Application.h"
#include "app/DeviceListModel.h"
#include "app/MainWindow.h"
#include "app/SignalCloser.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/HeapPolicy.h"

namespace {

using namespace vondrel;
using Clock = std::chrono::steady_clock;

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// VmHWM (peak) or VmRSS (now) of this process, in KiB.
long long residentKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::atoll(line.c_str() + name.size());
        }
    }
    return -1;
}

// The worst lateness of a 10 ms timer: how long the UI thread was kept from its events.
class StallMeter : public QObject {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            const double late =
                std::chrono::duration<double, std::milli>(now - last_).count() - 10.0;
            worst_ = std::max(worst_, late);
            last_ = now;
        });
        last_ = Clock::now();
        timer_.start();
    }
    double worstMs() const { return worst_; }

  private:
    QTimer timer_;
    Clock::time_point last_;
    double worst_ = 0;
};

class Driver {
  public:
    Driver(AppContext& context, MainWindow& window, QString subnet, QStringList steps,
           int waitLimitMs)
        : context_(context),
          window_(window),
          prefix_(subnet + QLatin1Char('.')),
          steps_(std::move(steps)),
          waitLimitMs_(waitLimitMs) {}

    void closing() { closing_ = true; }

    void run() {
        int i = 0;
        auto next = [&]() -> QString { return i < steps_.size() ? steps_[i++] : QString(); };
        while (i < steps_.size() && !closing_) {
            const QString step = next();
            QElapsedTimer took;
            took.start();
            if (step == QLatin1String("scan")) {
                click("按钮1");
                waitForCommand(step);
            } else if (step == QLatin1String("rows")) {
                const int first = next().toInt();
                const int count = next().toInt();
                DeviceList& list = context_.deviceList();
                for (int n = 0; n < count; ++n) {
                    const int row = list.appendRow();
                    list.setCellText(row, kColumnIp,
                                     (prefix_ + QString::number(first + n)).toStdString());
                }
                window_.model().refresh();
                continue;
            } else if (step == QLatin1String("tick")) {
                tick(expand(next()));
                continue;
            } else if (step == QLatin1String("stop")) {
                click("按钮5");
                waitForCommand(step);
            } else if (step == QLatin1String("run")) {
                window_.findChild<QLineEdit*>(QStringLiteral("编辑框_脚本文件名"))
                    ->setText(expand(next()));
                click("按钮4");
                waitForCommand(step);
            } else if (step == QLatin1String("operate")) {
                window_.findChild<QComboBox*>(QStringLiteral("组合框_其他操作"))
                    ->setCurrentIndex(next().toInt());
                click("按钮6");
                waitForCommand(step);
            } else if (step == QLatin1String("monitor")) {
                window_.monitorAll();
            } else if (step == QLatin1String("monitor-building")) {
                bool built = false;
                QTimer::singleShot(30, &window_, [&built] {
                    if (!built) {
                        say("building");
                    }
                });
                window_.monitorAll();
                built = true;
                say("built " + std::to_string(viewCount()));
            } else if (step == QLatin1String("shot")) {
                const int slot = slotOf(expand(next()));
                const int times = i < steps_.size() && steps_[i].toInt() > 0 ? next().toInt() : 1;
                for (int n = 0; n < times; ++n) {
                    doubleClick(slot);
                }
            } else if (step == QLatin1String("wait")) {
                pump(next().toInt());
            } else if (step == QLatin1String("dump")) {
                dump();
                continue;
            } else {
                say("unknown step " + step.toStdString());
                continue;
            }
            say(step.toStdString() + "-ms " + std::to_string(took.elapsed()));
        }
        say("done hwm-kib " + std::to_string(residentKib("VmHWM")) + " rss-kib " +
            std::to_string(residentKib("VmRSS")));
    }

  private:
    QString expand(QString text) const { return text.replace(QLatin1Char('@'), prefix_); }

    void click(const char* name) {
        if (auto* button = window_.findChild<QPushButton*>(QString::fromUtf8(name))) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }

    void tick(const QString& text) {
        DeviceList& list = context_.deviceList();
        for (int row = 0; row < list.rowCount(); ++row) {
            if (text == QLatin1String("all") ||
                list.cellText(row, kColumnIp) == text.toStdString()) {
                list.setTickState(row, 1);
            }
        }
        window_.model().refresh();
    }

    // Views of the open monitor frame (0 when there is none).
    static int viewCount() {
        MonitorFrame* frame = currentMonitorFrame();
        if (frame == nullptr) {
            return 0;
        }
        int n = 0;
        for (MonitorView* view : frame->views()) {
            n += view != nullptr;
        }
        return n;
    }

    // A slot number, or the address a slot shows.
    int slotOf(const QString& text) const {
        if (!text.contains(QLatin1Char('.'))) {
            return text.toInt();
        }
        const MonitorSlotTable& table = context_.slotTable();
        for (int i = 1; i <= table.count(); ++i) {
            if (table.slot(i).ip == text.toStdString()) {
                return i;
            }
        }
        return 0;
    }

    void doubleClick(int slot) {
        MonitorFrame* frame = window_.findChild<MonitorFrame*>();
        if (frame == nullptr) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if ((frame = qobject_cast<MonitorFrame*>(top)) != nullptr) {
                    break;
                }
            }
        }
        if (frame == nullptr) {
            say("no monitor frame");
            return;
        }
        for (MonitorView* view : frame->views()) {
            if (view != nullptr && view->slot() == slot) {
                QTest::mouseDClick(view->canvas(), Qt::LeftButton);
                return;
            }
        }
        say("no view " + std::to_string(slot));
    }

    // Runs the event loop (the UI thread stays the operator's) for `ms`.
    void pump(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!closing_ && Clock::now() < until) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    // A command has ended when every thread it started has returned. One that has not after
    // the wait limit is left running (and said so), and the next step goes ahead.
    void waitForCommand(const QString& step) {
        pump(10);
        const auto until = Clock::now() + std::chrono::milliseconds(waitLimitMs_);
        while (!closing_ && context_.launcher().liveThreads() > 0) {
            if (Clock::now() >= until) {
                say(step.toStdString() + "-unfinished");
                return;
            }
            pump(5);
        }
    }

    void dump() {
        DeviceList& list = context_.deviceList();
        for (int row = 0; row < list.rowCount(); ++row) {
            const nlohmann::json line = {{"ip", list.cellText(row, kColumnIp)},
                                         {"name", list.cellText(row, kColumnName)},
                                         {"state", list.cellText(row, kColumnState)},
                                         {"log", list.cellText(row, kColumnLog)},
                                         {"ticked", list.tickState(row)}};
            say("row " + line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
    }

    AppContext& context_;
    MainWindow& window_;
    const QString prefix_;
    const QStringList steps_;
    const int waitLimitMs_;
    bool closing_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A test program like every other: nothing but loopback may be reached.
    net::setLoopbackOnly(true);
    // Started as the product starts.
    mapLargeBuffersApart();
    net::initialiseHttp();
    QApplication application(argc, argv);
    QStringList args = application.arguments();
    if (args.size() < 3 || args[1] != QLatin1String("--subnet")) {
        std::fprintf(stderr, "usage: %s --subnet A.B.C [--shots DIR] STEP...\n", argv[0]);
        return 2;
    }
    const QString subnet = args[2];
    // The subnet is read as the control centre reads its own command line.
    const std::optional<MainWindowOptions> options =
        parseCommandLine({args[0], QStringLiteral("--subnet"), subnet});
    if (!options) {
        return 2;
    }
    args = args.mid(3);
    QString shots;
    int waitLimitMs = 60000;
    while (args.size() >= 2 && args[0].startsWith(QLatin1String("--"))) {
        if (args[0] == QLatin1String("--shots")) {
            shots = args[1];
        } else if (args[0] == QLatin1String("--wait-limit")) {
            waitLimitMs = args[1].toInt();
        }
        args = args.mid(2);
    }

    AppContext context;
    int status = 0;
    {
        MainWindow window(context, *options);
        if (!shots.isEmpty()) {
            window.setScreenshotDir(shots.toStdString());
        }
        StallMeter stalls;
        Driver driver(context, window, subnet, args, waitLimitMs);
        SignalCloser closer([&] {
            char text[64];
            std::snprintf(text, sizeof text, "stall-max-ms %.1f", stalls.worstMs());
            say(text);
            say("closing");
            driver.closing();
            window.close();
        });
        window.show();
        QTimer::singleShot(0, &window, [&driver] { driver.run(); });
        status = application.exec();
        closeMonitorFrame();
        const bool monitorStopped = waitForMonitorThreads(kShutdownGrace);
        if (!context.stopWork(kShutdownGrace) || !monitorStopped) {
            std::fflush(nullptr);
            std::_Exit(3);
        }
    }
    context.release();
    return status;
}
