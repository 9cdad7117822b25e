// Opens the monitor frame with 108 views against 108 simulated phones on Qt's offscreen
// platform and prints what the product's pipeline costs, beside two reference pipelines run in
// the same process: the naive one (full-size decode and smooth scaling on the UI thread) and
// decode-everything (every fetched frame decoded on its worker). The control centre side is
// pinned to CPUs 0-1 and the simulator to the others when the machine has four or more.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "BenchMeter.h"
#include "ProcessFigures.h"
#include "SimProcess.h"
#include "control/DeviceList.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/CriticalLock.h"

namespace {

using namespace vondrel;
using Clock = std::chrono::steady_clock;

constexpr int kViews = 108;
constexpr const char* kPinnedVariable = "VONDREL_BENCH_PINNED";

struct Figures {
    const char* name = "";
    double seconds = 0;
    double fetchedPerSecond = 0;
    double slowestViewPerSecond = 0;
    double drawnPerSecond = 0;
    double slowestDrawingViewPerSecond = 0;  // among views that drew at all
    int drawingViews = 0;
    double decodedPerSecond = 0;
    double cpuMsPerFetched = 0;
    double cores = 0;
    double uiBusy = 0;
    double latencyMedian = 0, latencyP99 = 0, latencyMax = 0;
    double peakMiB = 0;
};

// Re-runs this program under taskset on CPUs 0-1 (once); answers whether pinning applies.
bool pinSelf(int argc, char** argv) {
    const unsigned cpus = std::thread::hardware_concurrency();
    if (cpus < 4) {
        return false;
    }
    if (std::getenv(kPinnedVariable) != nullptr) {
        return true;
    }
    setenv(kPinnedVariable, "1", 1);
    std::vector<char*> args = {const_cast<char*>("taskset"), const_cast<char*>("-c"),
                               const_cast<char*>("0,1")};
    for (int i = 0; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    execvp("taskset", args.data());
    std::perror("taskset");  // not installed: carry on unpinned
    unsetenv(kPinnedVariable);
    return false;
}

Figures runPipeline(const char* name, MonitorDecodeMode mode, MonitorContext& context, int seconds,
                    int warmupSeconds) {
    Figures figures;
    figures.name = name;
    context.decodeMode = mode;
    bench::resetPeakResident();
    MonitorFrame* frame = openMonitorFrame(context);
    if (frame == nullptr) {
        std::fprintf(stderr, "the monitor frame did not open\n");
        std::exit(1);
    }
    auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(warmupSeconds * 1000);

    std::vector<std::shared_ptr<ViewChannel>> channels;
    for (MonitorView* view : frame->views()) {
        channels.push_back(view->channel());
    }
    auto snapshot = [&](std::vector<std::uint64_t>& fetched, std::vector<std::uint64_t>& drawnPer,
                        std::uint64_t& drawn, std::uint64_t& decoded) {
        fetched.clear();
        drawnPer.clear();
        drawn = decoded = 0;
        for (const auto& channel : channels) {
            fetched.push_back(channel->fetchedFrames.load());
            drawnPer.push_back(channel->drawnFrames.load());
            drawn += channel->drawnFrames.load();
            decoded += channel->decodedFrames.load();
        }
    };
    std::vector<std::uint64_t> fetchedBefore, fetchedAfter, drawnPerBefore, drawnPerAfter;
    std::uint64_t drawnBefore = 0, drawnAfter = 0, decodedBefore = 0, decodedAfter = 0;

    bench::UiThreadMeter meter;
    snapshot(fetchedBefore, drawnPerBefore, drawnBefore, decodedBefore);
    const double cpuBefore = bench::processCpuSeconds();
    const auto wallBefore = Clock::now();
    meter.start();
    runFor(seconds * 1000);
    meter.stop();
    const auto wallAfter = Clock::now();
    const double cpuAfter = bench::processCpuSeconds();
    snapshot(fetchedAfter, drawnPerAfter, drawnAfter, decodedAfter);
    figures.peakMiB = bench::peakResidentMiB();

    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    std::uint64_t fetched = 0;
    double slowest = 1e9;
    double slowestDrawing = 1e9;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::uint64_t n = fetchedAfter[i] - fetchedBefore[i];
        fetched += n;
        slowest = std::min(slowest, static_cast<double>(n) / wall);
        const std::uint64_t d = drawnPerAfter[i] - drawnPerBefore[i];
        if (d > 0) {
            ++figures.drawingViews;
            slowestDrawing = std::min(slowestDrawing, static_cast<double>(d) / wall);
        }
    }
    figures.slowestDrawingViewPerSecond = figures.drawingViews > 0 ? slowestDrawing : 0;
    figures.seconds = wall;
    figures.fetchedPerSecond = static_cast<double>(fetched) / wall;
    figures.slowestViewPerSecond = channels.empty() ? 0 : slowest;
    figures.drawnPerSecond = static_cast<double>(drawnAfter - drawnBefore) / wall;
    figures.decodedPerSecond = static_cast<double>(decodedAfter - decodedBefore) / wall;
    figures.cpuMsPerFetched = fetched > 0 ? (cpuAfter - cpuBefore) * 1000.0 / fetched : 0;
    figures.cores = (cpuAfter - cpuBefore) / wall;
    figures.uiBusy = meter.busyShare();
    figures.latencyMedian = meter.latencyPercentile(50);
    figures.latencyP99 = meter.latencyPercentile(99);
    figures.latencyMax = meter.latencyMax();

    closeMonitorFrame();
    if (!waitForMonitorThreads(std::chrono::seconds(5))) {
        std::fprintf(stderr, "monitor threads still running after the frame closed\n");
    }
    runFor(300);
    return figures;
}

void print(const Figures& f) {
    std::printf(
        "%-18s fetched %7.1f/s (%5.2f per view, slowest view %5.2f/s)  drawn %6.1f/s  "
        "decoded %6.1f/s\n",
        f.name, f.fetchedPerSecond, f.fetchedPerSecond / kViews, f.slowestViewPerSecond,
        f.drawnPerSecond, f.decodedPerSecond);
    std::printf(
        "%-18s cpu %.3f ms per fetched frame, %.2f cores  ui busy %4.1f%%  ui latency "
        "median %.2f ms p99 %.2f ms max %.2f ms  peak memory %.0f MiB\n",
        "", f.cpuMsPerFetched, f.cores, f.uiBusy * 100, f.latencyMedian, f.latencyP99, f.latencyMax,
        f.peakMiB);
}

}  // namespace

int main(int argc, char** argv) {
    const bool pinned = pinSelf(argc, argv);
    int seconds = 20;
    int warmup = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--warmup") == 0) {
            warmup = std::max(0, std::atoi(argv[i + 1]));
        }
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    net::setLoopbackOnly(true);
    net::initialiseHttp();

    test::SimProcess::Options options;
    options.count = kViews;
    options.log = false;
    options.args = {"--threads", "4"};
    test::SimProcess sim(options);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const unsigned cpus = std::thread::hardware_concurrency();
    if (pinned) {
        const std::string command = "taskset -a -c -p 2-" + std::to_string(cpus - 1) + " " +
                                    std::to_string(sim.pid()) + " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "could not pin the simulator\n");
        }
    }

    QApplication app(argc, argv);
    MonitorSlotTable slotTable;
    std::vector<MonitorSlotTable::Slot> devices;
    for (int i = 0; i < kViews; ++i) {
        devices.push_back({"sim" + std::to_string(i), sim.ip(i)});
    }
    slotTable.assign(devices);
    MdiHost mdiHost;
    CriticalLock listLock;
    DeviceList list(listLock);
    std::atomic<int> refreshIntervalMs{150};
    MonitorContext context{slotTable, mdiHost, list, refreshIntervalMs, {}, {}, {}};

    std::printf(
        "monitor benchmark: %d views, %d phones (750 x 1334 JPEG), %d s per pipeline "
        "after %d s warm-up, offscreen\n",
        kViews, kViews, seconds, warmup);
    if (pinned) {
        std::printf("pinned: control centre on CPUs 0-1 (taskset), simulator on CPUs 2-%u\n",
                    cpus - 1);
    } else {
        std::printf(
            "NOT pinned: %u CPUs (fewer than four, or taskset missing); control centre "
            "and simulator share them\n",
            cpus);
    }
    std::fflush(stdout);

    const Figures product =
        runPipeline("decode-on-demand", MonitorDecodeMode::OnDemand, context, seconds, warmup);
    print(product);
    std::fflush(stdout);
    const Figures naive = runPipeline("naive (reference)", MonitorDecodeMode::NaiveUiThread,
                                      context, seconds, warmup);
    print(naive);
    std::fflush(stdout);
    const Figures everything =
        runPipeline("decode-everything", MonitorDecodeMode::Everything, context, seconds, warmup);
    print(everything);

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "ratios decode-on-demand / naive: fetched per view x%.2f, cpu per frame x%.2f, "
        "cores x%.2f, ui p99 x%.3g\n",
        ratio(product.fetchedPerSecond, naive.fetchedPerSecond),
        ratio(product.cpuMsPerFetched, naive.cpuMsPerFetched), ratio(product.cores, naive.cores),
        ratio(product.latencyP99, naive.latencyP99));
    std::printf(
        "ratios decode-on-demand / decode-everything: fetched per view x%.2f, cpu per "
        "frame x%.2f, cores x%.2f, ui p99 x%.3g\n",
        ratio(product.fetchedPerSecond, everything.fetchedPerSecond),
        ratio(product.cpuMsPerFetched, everything.cpuMsPerFetched),
        ratio(product.cores, everything.cores), ratio(product.latencyP99, everything.latencyP99));
    const bool met = product.slowestViewPerSecond >= 6.0 && product.latencyP99 <= 20.0 &&
                     product.cpuMsPerFetched <= 1.0 && product.cores <= 0.8 &&
                     product.peakMiB < 300.0;
    std::printf(
        "targets (every view >= 6/s, ui p99 <= 20 ms, <= 1.0 ms cpu per frame, <= 0.8 "
        "cores, peak < 300 MiB): %s\n",
        met ? "met" : "NOT met");
    return 0;
}
