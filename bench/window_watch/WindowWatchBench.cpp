// Prints the longest hold-up of the window's UI thread while the watch (自动巡检) runs its cycles
// over 254 simulated phones, half of them running a script (so each cycle also fetches their
// frames) and one in four going away for a while and coming back (so rows change their marks),
// beside the same window idle. A timer that should fire every 2 ms measures it: each
// gap past 2 ms is time the event loop could not run.
//
//   bench_window_watch [--cycles N] [--period SECONDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "ProcessFigures.h"
#include "SimProcess.h"
#include "app/AppContext.h"
#include "app/FleetWatch.h"
#include "app/MainWindow.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/StopToken.h"

namespace {

using namespace vondrel;
constexpr int kTickMs = 2;

// The longest gap between two ticks of a 2 ms timer, less the 2 ms, while `until` is false.
struct Stalls {
    double longestMs = 0;
    double meanMs = 0;
    long ticks = 0;
};

Stalls measureUntil(const std::function<bool()>& until, int timeoutMs) {
    Stalls stalls;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double total = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = std::max(0.0, (now - last) / 1e6 - kTickMs);
        stalls.longestMs = std::max(stalls.longestMs, late);
        total += late;
        ++stalls.ticks;
        last = now;
    });
    ticker.start();
    while (!until() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ticker.stop();
    stalls.meanMs = stalls.ticks > 0 ? total / static_cast<double>(stalls.ticks) : 0;
    return stalls;
}

// Even hosts run a script; every fourth host goes away 8 s after the start (once the window has
// listed it) for 20 s.
std::string benchFleet() {
    std::string json = R"({"phones": [)";
    for (int host = 1; host <= 254; ++host) {
        json += host == 1 ? "{" : ",{";
        json += R"("host": )" + std::to_string(host);
        if (host % 2 == 0)
            json += R"(, "running": true)";
        if (host % 4 == 1)
            json += R"(, "faults": ["away:8000-20000"])";
        json += "}";
    }
    return json + "]}";
}

// Counts the paints of a widget, so the figures show the list was really drawn as it changed.
class PaintCounter : public QObject {
  public:
    long paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

int main(int argc, char** argv) {
    int cycles = 3;
    int periodSeconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cycles") == 0)
            cycles = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--period") == 0)
            periodSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    net::setLoopbackOnly(true);  // nothing but the simulated fleet is ever asked
    net::initialiseHttp();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    test::SimProcess::Options simOptions;
    simOptions.first = 1;
    simOptions.count = 254;
    simOptions.log = false;
    simOptions.args = {"--threads", "4"};
    simOptions.fleetJson = benchFleet();
    test::SimProcess fleet(simOptions);
    if (!fleet.running()) {
        std::fprintf(stderr, "simulator: %s\n", fleet.error().c_str());
        return 1;
    }
    const std::string subnet = fleet.subnet();
    MainWindowOptions options;
    const auto dot1 = subnet.find('.');
    const auto dot2 = subnet.find('.', dot1 + 1);
    options.ip1 = QString::fromStdString(subnet.substr(0, dot1));
    options.ip2 = QString::fromStdString(subnet.substr(dot1 + 1, dot2 - dot1 - 1));
    options.ip3 = QString::fromStdString(subnet.substr(dot2 + 1));

    int status = 0;
    AppContext context;
    {
        MainWindow window(context, options);
        window.show();
        auto* scan = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
        scan->click();
        measureUntil([&] { return scan->isEnabled() && context.deviceList().rowCount() > 0; },
                     60000);
        const int rows = context.deviceList().rowCount();

        PaintCounter painted;
        window.findChild<QTreeView*>(QStringLiteral("超级列表框1"))
            ->viewport()
            ->installEventFilter(&painted);
        const Stalls idle = measureUntil([] { return false; }, 3000);
        const long idlePaints = painted.paints;
        FleetWatch& watch = window.watch();
        watch.setPeriod(std::chrono::seconds(periodSeconds));
        const std::uint64_t before = watch.cycles();
        QElapsedTimer wall;
        wall.start();
        window.setWatching(true);
        const Stalls watching = measureUntil(
            [&] { return watch.cycles() >= before + static_cast<std::uint64_t>(cycles); },
            (periodSeconds * cycles + 60) * 1000);
        const double seconds = wall.elapsed() / 1000.0;
        window.setWatching(false);
        const std::uint64_t done = watch.cycles() - before;

        std::printf("window watch: %d rows listed, %d running a script, period %d s\n", rows,
                    rows / 2, periodSeconds);
        int marked = 0;
        for (int row = 0; row < rows; ++row)
            marked += isAbnormalHealth(context.deviceList().rowHealth(row).state) ? 1 : 0;
        std::printf(
            "idle 3 s:            longest UI stall %6.2f ms, mean %.3f ms a tick, %ld ticks\n",
            idle.longestMs, idle.meanMs, idle.ticks);
        std::printf(
            "%llu cycles, %.1f s:   longest UI stall %6.2f ms, mean %.3f ms a tick, %ld ticks "
            "(target <= 16 ms)\n",
            static_cast<unsigned long long>(done), seconds, watching.longestMs, watching.meanMs,
            watching.ticks);
        std::printf(
            "%d rows marked at the end; the list painted %ld times while watched, %ld "
            "idle\n",
            marked, painted.paints - idlePaints, idlePaints);
        status = done >= static_cast<std::uint64_t>(cycles) ? 0 : 1;
        window.close();
    }
    context.stopWork(std::chrono::seconds(10));
    context.release();
    return status;
}
