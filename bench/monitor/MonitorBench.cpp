// Opens the monitor frame with N views against N simulated phones on Qt's offscreen platform and
// prints what the product's pipeline costs, beside its floors and two reference pipelines. The
// floor, curl-floor, is libcurl alone: the same views, threads, requests and pauses (a view in
// sight every refresh interval, one out of sight at the slow cadence), each view a bare easy
// handle reading the body into a buffer it reuses, nothing decoded. On moving screens the floor is
// curl-decode-floor: curl-floor whose views in sight also decode every frame with the plain
// decode on their own threads, as the product does. The references are the naive pipeline
// (full-size decode and a plain stretch on the UI thread) and decode-everything (every fetched
// frame decoded on its worker). Each pipeline runs in a process of its own, so its peak memory is
// its own; of the CPUs the benchmark is started on, the control centre side is pinned to the
// first two and the simulator to the others, when there are three or more. The CPU figures come
// from a phase with nothing of the benchmark's own running; the UI thread's latency is probed
// after it, for half as long (3 s at least).
//
//   bench_monitor [--views 12|36|108] [--still] [--frame WxH:Q] [--pipeline NAME]
//                 [--seconds S] [--warmup S] [--slices N] [--no-references]
//                 [--view-size full|half|third]
//
// Without --pipeline it starts one simulator (frames of WxH at JPEG quality Q, 750x1334:80
// unless told) for the whole run and takes N short slices (9 unless told, S = 5 s each) of the
// product and its floors in turn, each slice a child process; then, unless told not to, the
// references once. Every line of figures and every "result" line tells the frames fetched per
// second in all, per view in sight and per view out of sight, and the bytes per second on the
// wire (the frames' bodies). The product is judged by the pooled median: the median of its
// slices' cost per fetched frame over the median of its floor's slices, printed with the spread
// of the slice-by-slice ratios (each product slice against the floor slice taken right after it).
// On a shared machine a single run's cost scatters by ±15 %; nine interleaved slices put the
// median within a few percent. Last, the product runs one slice at each smaller view size (half
// and a third of the design's pitch) and its CPU per shown (drawn) frame is set against the
// median of the full size's slices in the same run. The frame opens on a 1920 x 1080 offscreen
// screen, where it has its designed size, unless QT_QPA_PLATFORM says otherwise.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QScrollBar>
#include <QTimer>

#include "BenchMeter.h"
#include "CurlFloor.h"
#include "ProcessFigures.h"
#include "ReferencePipelines.h"
#include "SimProcess.h"
#include "control/DeviceList.h"
#include "control/DeviceProtocol.h"
#include "monitor/MdiHost.h"
#include "monitor/MonitorFrame.h"
#include "monitor/MonitorSlotTable.h"
#include "monitor/MonitorView.h"
#include "monitor/RefreshWorker.h"
#include "monitor/ViewChannel.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"
#include "threading/CriticalLock.h"
#include "threading/HeapPolicy.h"

namespace {

using namespace vondrel;
using Clock = std::chrono::steady_clock;

struct PipelineKind {
    const char* name;
    ReplyHandler handleReply;  // empty: the control centre's own
};

// libcurl alone, as the floor the others are measured against, and the control centre's own.
constexpr const char* kFloorName = "curl-floor";
constexpr const char* kDecodeFloorName = "curl-decode-floor";
constexpr const char* kProductName = "decode-on-demand";

const PipelineKind kPipelines[] = {
    {"decode-on-demand", {}},
    {"naive", bench::decodeOnUiThread},
    {"decode-everything", bench::decodeEveryReply},
};

struct Options {
    int views = 108;
    bool still = false;
    std::string frame = "750x1334:80";  // the simulator's frames: WxH:Q
    std::string pipeline;               // empty: all of them, each in a child process
    int seconds = 5;
    int warmup = 2;
    int slices = 9;  // the product and its floor, taken in turn this many times
    bool references = true;
    std::string viewSize = "full";  // the product's view size: full, half or third
    int inSight = -1;               // the floors: how many views are in sight (-1: all)
    std::string simSubnet;          // a child: the simulator the parent runs, else one of its own
};

struct Figures {
    std::string name;
    double seconds = 0;
    double fetchedPerSecond = 0;
    double slowestViewPerSecond = 0;
    double slowestInSightPerSecond = 0;
    int inSightViews = 0;
    double inSightPerView = 0;
    double outOfSightPerView = 0;
    double bytesPerSecond = 0;
    double drawnPerSecond = 0;
    double decodedPerSecond = 0;
    double cpuMsPerFetched = 0;
    double cpuMsPerDrawn = 0;
    double cores = 0;
    double uiBusy = 0;
    double latencyMedian = 0, latencyP99 = 0, latencyMax = 0;
    double freshAfterScrollMedian = -1, freshAfterScrollMax = -1;  // ms; -1: not measured
    double peakMiB = 0;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "bench_monitor: %s\nusage: bench_monitor [--views 12|36|108] [--still] "
                 "[--frame WxH:Q] [--pipeline curl-floor|curl-decode-floor|decode-on-demand|"
                 "naive|decode-everything] [--in-sight K] [--seconds S] [--warmup S] "
                 "[--slices N] [--no-references]\n",
                 why);
    std::exit(2);
}

bool validFrame(const std::string& frame) {
    int width = 0, height = 0, quality = 0;
    char tail = 0;
    return std::sscanf(frame.c_str(), "%dx%d:%d%c", &width, &height, &quality, &tail) == 3 &&
           width >= 64 && height >= 64 && width <= 4096 && height <= 4096 && quality >= 1 &&
           quality <= 100;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(("missing value after " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--views") {
            options.views = std::atoi(value().c_str());
        } else if (arg == "--still") {
            options.still = true;
        } else if (arg == "--frame") {
            options.frame = value();
        } else if (arg == "--pipeline") {
            options.pipeline = value();
        } else if (arg == "--seconds") {
            options.seconds = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--warmup") {
            options.warmup = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--slices" || arg == "--rounds") {
            options.slices = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--view-size") {
            options.viewSize = value();
            if (options.viewSize != "full" && options.viewSize != "half" &&
                options.viewSize != "third") {
                usage("--view-size takes full, half or third");
            }
        } else if (arg == "--no-references") {
            options.references = false;
        } else if (arg == "--in-sight") {
            options.inSight = std::max(0, std::atoi(value().c_str()));
        } else if (arg == "--sim-subnet") {
            options.simSubnet = value();
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (options.views != 12 && options.views != 36 && options.views != 108) {
        usage("--views takes 12, 36 or 108");
    }
    if (!validFrame(options.frame)) {
        usage("--frame takes WxH:Q, e.g. 1080x1920:90");
    }
    if (!options.pipeline.empty()) {
        const bool known =
            std::any_of(std::begin(kPipelines), std::end(kPipelines),
                        [&](const PipelineKind& p) { return options.pipeline == p.name; });
        if (!known && options.pipeline != kFloorName && options.pipeline != kDecodeFloorName) {
            usage("unknown pipeline");
        }
    }
    return options;
}

// The CPUs this process may run on, in ascending order.
std::vector<int> allowedCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

// How the CPUs the benchmark was started on are split: the first two for the control centre
// (and every thread it starts later), the rest for the simulator. Empty when there are fewer
// than three, and then nothing is pinned.
struct CpuSplit {
    std::vector<int> centre;
    std::vector<int> simulator;
};

CpuSplit splitCpus() {
    const std::vector<int> cpus = allowedCpus();
    if (cpus.size() < 3) {
        return {};
    }
    return {{cpus[0], cpus[1]}, {cpus.begin() + 2, cpus.end()}};
}

std::string cpuList(const std::vector<int>& cpus) {
    std::string text;
    for (int cpu : cpus) {
        text += (text.empty() ? "" : ",") + std::to_string(cpu);
    }
    return text;
}

// Pins this process to `cpus`; true when that took.
bool pinTo(const std::vector<int>& cpus) {
    if (cpus.empty()) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) {
        CPU_SET(cpu, &set);
    }
    if (sched_setaffinity(0, sizeof(set), &set) != 0) {
        return false;
    }
    cpu_set_t now;
    CPU_ZERO(&now);
    return sched_getaffinity(0, sizeof(now), &now) == 0 && CPU_EQUAL(&set, &now);
}

// How long the UI thread's latency is probed, after the CPU figures are taken.
int latencySeconds(const Options& options) {
    return std::max(3, options.seconds / 2);
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Scrolls the grid to its end and measures, for each view that comes into sight, how long it
// takes to show a frame fetched after the scroll: a picture drawn after its first fetch since
// the scroll arrived (the latest frame fetched before, shown at once, does not count unless it
// was still being drawn then). Answers the median and the slowest in ms, or -1 for both when no
// view came into sight or one showed nothing fresh within two seconds.
std::pair<double, double> freshFrameAfterScroll(
    MonitorFrame* frame, const std::vector<std::shared_ptr<ViewChannel>>& channels) {
    QScrollBar* bar = frame->client() != nullptr ? frame->client()->verticalScrollBar() : nullptr;
    if (bar == nullptr || bar->value() == bar->maximum()) {
        return {-1, -1};
    }
    struct Watch {
        bool seen;                   // in sight before the scroll
        std::uint64_t fetched;       // at the scroll
        std::uint64_t drawnAtFetch;  // when its first fetch since the scroll was seen
        bool fetchSeen;
        double took;
    };
    std::vector<Watch> watches;
    for (const auto& channel : channels) {
        watches.push_back(
            {channel->visible.load(), channel->counters().fetched.load(), 0, false, -1});
    }
    const auto scrolled = Clock::now();
    bar->setValue(bar->maximum());
    bool waiting = true;
    while (waiting && Clock::now() - scrolled < std::chrono::seconds(2)) {
        // Pictures are drawn on this thread, between these looks: a draw counted after the
        // fetch was seen came after it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        waiting = false;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            Watch& watch = watches[i];
            if (watch.seen || !channels[i]->visible.load() || watch.took >= 0) {
                continue;
            }
            const FrameCounters& c = channels[i]->counters();
            if (!watch.fetchSeen && c.fetched.load() > watch.fetched) {
                watch.fetchSeen = true;
                watch.drawnAtFetch = c.drawn.load();
            } else if (watch.fetchSeen && c.drawn.load() > watch.drawnAtFetch) {
                watch.took =
                    std::chrono::duration<double, std::milli>(Clock::now() - scrolled).count();
                continue;
            }
            waiting = true;
        }
    }
    std::vector<double> came;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (!watches[i].seen && channels[i]->visible.load()) {
            if (watches[i].took < 0) {
                return {-1, -1};
            }
            came.push_back(watches[i].took);
        }
    }
    if (came.empty()) {
        return {-1, -1};
    }
    std::sort(came.begin(), came.end());
    return {came[came.size() / 2], came.back()};
}

Figures runPipeline(const PipelineKind& kind, MonitorContext& context, const Options& options) {
    Figures figures;
    figures.name = kind.name;
    context.handleReply = kind.handleReply;
    bench::resetPeakResident();
    MonitorFrame* frame = openMonitorFrame(context);
    if (frame == nullptr) {
        std::fprintf(stderr, "the monitor frame did not open\n");
        std::exit(1);
    }
    if (options.viewSize != "full") {
        frame->setViewSize(options.viewSize == "half" ? ViewSize::half : ViewSize::third);
        figures.name += "@" + options.viewSize;
    }
    runFor(options.warmup * 1000);

    std::vector<std::shared_ptr<ViewChannel>> channels;
    for (MonitorView* view : frame->views()) {
        channels.push_back(view->channel());
    }
    struct Counts {
        std::vector<std::uint64_t> fetched;
        std::vector<bool> inSight;
        std::uint64_t bytes = 0;
        std::uint64_t drawn = 0;
        std::uint64_t decoded = 0;
    };
    auto snapshot = [&] {
        Counts counts;
        for (const auto& channel : channels) {
            const FrameCounters& c = channel->counters();
            counts.fetched.push_back(c.fetched.load());
            counts.inSight.push_back(channel->visible.load());
            counts.bytes += c.bytes.load();
            counts.drawn += c.drawn.load();
            counts.decoded += c.decoded.load();
        }
        return counts;
    };

    // The CPU figures first, with no probe of ours running; then the UI thread's latency, whose
    // probe would have added its own wake-ups to them.
    bench::UiThreadMeter meter;
    const Counts before = snapshot();
    const double cpuBefore = bench::processCpuSeconds();
    const auto wallBefore = Clock::now();
    meter.startBusy();
    runFor(options.seconds * 1000);
    meter.stopBusy();
    const auto wallAfter = Clock::now();
    const double cpuAfter = bench::processCpuSeconds();
    const Counts after = snapshot();
    meter.startLatency();
    runFor(latencySeconds(options) * 1000);
    meter.stopLatency();
    figures.peakMiB = bench::peakResidentMiB();

    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    std::uint64_t fetched = 0, inSight = 0;
    int seen = 0;
    double slowest = channels.empty() ? 0 : 1e9;
    double slowestInSight = 1e9;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::uint64_t n = after.fetched[i] - before.fetched[i];
        const double rate = static_cast<double>(n) / wall;
        fetched += n;
        slowest = std::min(slowest, rate);
        // A view counts as in sight when it was at both ends of the measured span.
        if (before.inSight[i] && after.inSight[i]) {
            ++seen;
            inSight += n;
            slowestInSight = std::min(slowestInSight, rate);
        }
    }
    const int unseen = static_cast<int>(channels.size()) - seen;
    figures.seconds = wall;
    figures.fetchedPerSecond = static_cast<double>(fetched) / wall;
    figures.slowestViewPerSecond = slowest;
    figures.slowestInSightPerSecond = seen > 0 ? slowestInSight : 0;
    figures.inSightViews = seen;
    figures.inSightPerView = seen > 0 ? static_cast<double>(inSight) / wall / seen : 0;
    figures.outOfSightPerView =
        unseen > 0 ? static_cast<double>(fetched - inSight) / wall / unseen : 0;
    figures.bytesPerSecond = static_cast<double>(after.bytes - before.bytes) / wall;
    figures.drawnPerSecond = static_cast<double>(after.drawn - before.drawn) / wall;
    figures.decodedPerSecond = static_cast<double>(after.decoded - before.decoded) / wall;
    figures.cpuMsPerFetched = fetched > 0 ? (cpuAfter - cpuBefore) * 1000.0 / fetched : 0;
    const std::uint64_t drawn = after.drawn - before.drawn;
    figures.cpuMsPerDrawn = drawn > 0 ? (cpuAfter - cpuBefore) * 1000.0 / drawn : 0;
    figures.cores = (cpuAfter - cpuBefore) / wall;
    figures.uiBusy = meter.busyShare();
    figures.latencyMedian = meter.latencyPercentile(50);
    figures.latencyP99 = meter.latencyPercentile(99);
    figures.latencyMax = meter.latencyMax();
    if (!options.still && kind.handleReply == nullptr) {
        std::tie(figures.freshAfterScrollMedian, figures.freshAfterScrollMax) =
            freshFrameAfterScroll(frame, channels);
    }

    closeMonitorFrame();
    if (!waitForMonitorThreads(std::chrono::seconds(5))) {
        std::fprintf(stderr, "monitor threads still running after the frame closed\n");
    }
    return figures;
}

void print(const Figures& f) {
    std::printf(
        "%-18s fetched %7.1f/s in all, %5.2f/s per view in sight (%d views, slowest %5.2f/s), "
        "%5.2f/s per view out of sight; on the wire %7.2f MB/s (%.3f Gbit/s)  drawn %6.1f/s  "
        "decoded %6.1f/s\n",
        f.name.c_str(), f.fetchedPerSecond, f.inSightPerView, f.inSightViews,
        f.slowestInSightPerSecond, f.outOfSightPerView, f.bytesPerSecond / 1e6,
        f.bytesPerSecond * 8 / 1e9, f.drawnPerSecond, f.decodedPerSecond);
    std::printf(
        "%-18s cpu %.3f ms per fetched frame, %.2f cores  ui busy %4.1f%%  ui latency "
        "median %.2f ms p99 %.2f ms max %.2f ms  peak memory %.0f MiB\n",
        "", f.cpuMsPerFetched, f.cores, f.uiBusy * 100, f.latencyMedian, f.latencyP99, f.latencyMax,
        f.peakMiB);
    if (f.freshAfterScrollMax >= 0) {
        std::printf(
            "%-18s views scrolled into sight show a fresh frame after %.0f ms (median), "
            "%.0f ms (slowest)\n",
            "", f.freshAfterScrollMedian, f.freshAfterScrollMax);
    }
}

std::string resultLine(const Figures& f, const Options& options) {
    char line[768];
    std::snprintf(line, sizeof line,
                  "result pipeline=%s views=%d screens=%s frame=%s fetched_per_s=%.1f "
                  "in_sight=%d per_view_in_sight=%.2f per_view_out_of_sight=%.2f "
                  "bytes_per_s=%.0f ms_per_fetched=%.3f cores=%.3f slowest_view_fps=%.2f "
                  "slowest_in_sight_fps=%.2f ui_p99_ms=%.2f peak_mib=%.1f "
                  "decoded_per_fetched=%.3f ms_per_drawn=%.3f fresh_after_scroll_ms=%.1f",
                  f.name.c_str(), options.views, options.still ? "still" : "moving",
                  options.frame.c_str(), f.fetchedPerSecond, f.inSightViews, f.inSightPerView,
                  f.outOfSightPerView, f.bytesPerSecond, f.cpuMsPerFetched, f.cores,
                  f.slowestViewPerSecond, f.slowestInSightPerSecond, f.latencyP99, f.peakMiB,
                  f.fetchedPerSecond > 0 ? f.decodedPerSecond / f.fetchedPerSecond : 0.0,
                  f.cpuMsPerDrawn, f.freshAfterScrollMax);
    return line;
}

// The simulator's arguments for the benchmark's phones.
std::vector<std::string> simArgs(const Options& options) {
    std::vector<std::string> args = {"--threads", "4", "--frame", options.frame};
    if (options.still) {
        args.insert(args.end(), {"--frames", "1"});
    }
    return args;
}

// Makes every phone's frames exist before anything is measured: the simulator encodes a phone's
// ring on its first request if its background encoding has not reached it yet.
void warmSimulator(const test::SimProcess& sim, int phones) {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = next++; i < phones; i = next++) {
                sendDeviceRequest(sim.ip(i), DeviceRequest::liveFrame);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// One pipeline in this process, against the parent's simulator or one of its own: its figures,
// its result line last.
int runOne(int argc, char** argv, const Options& options) {
    const CpuSplit split = splitCpus();
    const bool pinned = pinTo(split.centre);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        // A 1920 x 1080 desktop, where the frame opens at its designed size.
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" VONDREL_BENCH_SCREEN, 1);
    }
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    // The heap as the control centre sets it up at start-up, or the figures are not its own.
    mapLargeBuffersApart();

    std::unique_ptr<test::SimProcess> ownSim;
    std::vector<std::string> addresses;
    if (!options.simSubnet.empty()) {
        for (int i = 0; i < options.views; ++i) {
            addresses.push_back(options.simSubnet + "." + std::to_string(10 + i));
        }
        std::printf("%s\n", pinned ? ("control centre on CPUs " + cpuList(split.centre)).c_str()
                                   : "NOT pinned");
    } else {
        test::SimProcess::Options simOptions;
        simOptions.count = options.views;
        simOptions.log = false;
        simOptions.args = simArgs(options);
        ownSim = std::make_unique<test::SimProcess>(simOptions);
        if (!ownSim->running()) {
            std::fprintf(stderr, "simulator: %s\n", ownSim->error().c_str());
            return 1;
        }
        for (int i = 0; i < options.views; ++i) {
            addresses.push_back(ownSim->ip(i));
        }
        warmSimulator(*ownSim, options.views);
        const bool simPinned =
            pinned && std::system(("taskset -a -c -p " + cpuList(split.simulator) + " " +
                                   std::to_string(ownSim->pid()) + " >/dev/null 2>&1")
                                      .c_str()) == 0;
        std::printf("%s\n", simPinned ? "pinned: control centre and simulator apart"
                                      : "NOT pinned apart: control centre and simulator");
    }
    std::fflush(stdout);

    if (options.pipeline == kFloorName || options.pipeline == kDecodeFloorName) {
        bench::FloorSchedule schedule;
        schedule.inSightViews =
            options.inSight < 0 ? addresses.size() : static_cast<std::size_t>(options.inSight);
        schedule.outOfSightPause = kOutOfSightPause;
        schedule.decodingViews = options.pipeline == kDecodeFloorName ? schedule.inSightViews : 0;
        bench::resetPeakResident();
        const bench::FloorFigures floor =
            bench::runCurlFloor(addresses, schedule, std::chrono::seconds(options.warmup),
                                std::chrono::seconds(options.seconds));
        Figures figures;
        figures.name = options.pipeline;
        figures.seconds = floor.seconds;
        figures.fetchedPerSecond = floor.fetchedPerSecond;
        figures.slowestViewPerSecond = floor.slowestViewPerSecond;
        figures.slowestInSightPerSecond = floor.slowestInSightPerSecond;
        figures.inSightViews = static_cast<int>(std::min(schedule.inSightViews, addresses.size()));
        figures.inSightPerView = floor.inSightPerView;
        figures.outOfSightPerView = floor.outOfSightPerView;
        figures.bytesPerSecond = floor.bytesPerSecond;
        figures.cpuMsPerFetched = floor.cpuMsPerFetched;
        figures.cores = floor.cores;
        figures.decodedPerSecond = floor.decodedPerSecond;
        figures.peakMiB = bench::peakResidentMiB();
        print(figures);
        std::printf("%s\n", resultLine(figures, options).c_str());
        std::fflush(stdout);
        return 0;
    }
    QApplication app(argc, argv);
    MonitorSlotTable slotTable;
    std::vector<MonitorSlotTable::Slot> devices;
    for (int i = 0; i < options.views; ++i) {
        devices.push_back({"sim" + std::to_string(i), addresses[static_cast<std::size_t>(i)]});
    }
    slotTable.assign(devices);
    MdiHost mdiHost;
    CriticalLock listLock;
    DeviceList list(listLock);
    std::atomic<int> refreshIntervalMs{150};
    MonitorContext context{slotTable, mdiHost, list, refreshIntervalMs, {}, {}, {}};

    const PipelineKind* kind =
        std::find_if(std::begin(kPipelines), std::end(kPipelines),
                     [&](const PipelineKind& p) { return options.pipeline == p.name; });
    const Figures figures = runPipeline(*kind, context, options);
    print(figures);
    std::printf("%s\n", resultLine(figures, options).c_str());
    std::fflush(stdout);
    return 0;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Reads "key=value" fields of a result line.
std::map<std::string, std::string> resultFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) {
            fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

std::string selfPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(self, static_cast<std::size_t>(length));
}

// Runs `command`, passing its lines through to our output except its "result" line, which it
// answers (empty when there was none or the command failed).
std::string runChild(const std::string& command) {
    std::FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        std::perror("popen");
        return {};
    }
    std::string result;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr) {
        std::string line = buffer;
        if (line.rfind("result ", 0) == 0) {
            while (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            result = line;
        } else {
            std::fputs(buffer, stdout);
            std::fflush(stdout);
        }
    }
    return pclose(child) == 0 ? result : std::string();
}

double field(const std::map<std::string, std::string>& fields, const char* key) {
    const auto found = fields.find(key);
    return found == fields.end() ? -1.0 : std::atof(found->second.c_str());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value at fraction q (0..1) of the sorted values, interpolated.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

// A field of every result line of one pipeline, in slice order.
std::vector<double> series(const std::vector<std::map<std::string, std::string>>& results,
                           const std::string& pipeline, const char* key) {
    std::vector<double> values;
    for (const auto& fields : results) {
        if (fields.at("pipeline") == pipeline) {
            values.push_back(field(fields, key));
        }
    }
    return values;
}

// One simulator for the whole run; the product and its floors in short slices taken in turn,
// each slice a child process; their figures pass through as they come, the result lines are
// gathered and judged together at the end.
int runAll(const Options& options) {
    const std::string self = selfPath();
    if (self.empty()) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    test::SimProcess::Options simOptions;
    simOptions.count = options.views;
    simOptions.log = false;
    simOptions.args = simArgs(options);
    test::SimProcess sim(simOptions);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const CpuSplit split = splitCpus();
    const bool simPinned = !split.simulator.empty() &&
                           std::system(("taskset -a -c -p " + cpuList(split.simulator) + " " +
                                        std::to_string(sim.pid()) + " >/dev/null 2>&1")
                                           .c_str()) == 0;
    warmSimulator(sim, options.views);
    std::printf(
        "monitor benchmark: %d views, %d phones (%s JPEG, %s screens), %d slices of %d s per "
        "pipeline after %d s warm-up, then %d s of UI latency probes, offscreen, one process per "
        "slice; simulator %s\n",
        options.views, options.views, options.frame.c_str(), options.still ? "still" : "moving",
        options.slices, options.seconds, options.warmup, latencySeconds(options),
        simPinned ? ("on CPUs " + cpuList(split.simulator)).c_str() : "NOT pinned");
    std::fflush(stdout);

    std::vector<std::string> lines;
    std::vector<std::map<std::string, std::string>> results;
    int inSight = -1;  // from the product's first slice
    auto run = [&](const std::string& name, const char* viewSize = "full") {
        std::string command = shellQuoted(self) + " --views " + std::to_string(options.views) +
                              " --seconds " + std::to_string(options.seconds) + " --warmup " +
                              std::to_string(options.warmup) + " --pipeline " + name + " --frame " +
                              options.frame + " --sim-subnet " + sim.subnet() + " --view-size " +
                              viewSize;
        if (options.still) {
            command += " --still";
        }
        if (inSight >= 0) {
            command += " --in-sight " + std::to_string(inSight);
        }
        const std::string line = runChild(command);
        if (line.empty()) {
            std::fprintf(stderr, "pipeline %s failed\n", name.c_str());
            return false;
        }
        results.push_back(resultFields(line));
        if (name == kProductName && inSight < 0) {
            inSight = static_cast<int>(field(results.back(), "in_sight"));
        }
        lines.push_back(line);
        return true;
    };
    // The floor of still screens is libcurl alone (the product decodes next to nothing); that
    // of moving screens adds the decode of every frame of the views in sight.
    const std::string floorName = options.still ? kFloorName : kDecodeFloorName;
    for (int slice = 0; slice < options.slices; ++slice) {
        if (!run(kProductName) || !run(kFloorName) || (!options.still && !run(kDecodeFloorName))) {
            return 1;
        }
    }
    if (options.references) {
        for (const char* name : {"naive", "decode-everything"}) {
            if (!run(name)) {
                return 1;
            }
        }
    }
    for (const char* size : {"half", "third"}) {
        if (!run(kProductName, size)) {
            return 1;
        }
    }

    const std::vector<double> product = series(results, kProductName, "ms_per_fetched");
    const std::vector<double> floor = series(results, floorName, "ms_per_fetched");
    const std::vector<double> curl = series(results, kFloorName, "ms_per_fetched");
    std::vector<double> pairs;
    for (std::size_t k = 0; k < product.size() && k < floor.size(); ++k) {
        pairs.push_back(product[k] / floor[k]);
    }
    const double pooled = median(product) / median(floor);
    const double p99 = median(series(results, kProductName, "ui_p99_ms"));
    const std::vector<double> p99s = series(results, kProductName, "ui_p99_ms");
    const std::vector<double> slowest = series(results, kProductName, "slowest_in_sight_fps");
    const double slowestMedian = median(slowest);
    std::printf(
        "%s %.3f ms per fetched frame (median of %zu slices, %.3f to %.3f); %s %.3f ms "
        "(median, %.3f to %.3f)\n",
        kProductName, median(product), product.size(), quantile(product, 0), quantile(product, 1),
        floorName.c_str(), median(floor), quantile(floor, 0), quantile(floor, 1));
    std::printf(
        "pooled median ratio to %s x%.3f; slice by slice x%.3f median, quartiles x%.3f to "
        "x%.3f, range x%.3f to x%.3f",
        floorName.c_str(), pooled, median(pairs), quantile(pairs, 0.25), quantile(pairs, 0.75),
        quantile(pairs, 0), quantile(pairs, 1));
    if (!options.still) {
        std::printf("; to curl-floor alone x%.3f (%.3f ms)", median(product) / median(curl),
                    median(curl));
    }
    std::printf("\n");
    std::printf(
        "%s on the wire: %.1f frames/s (%.2f/s per view in sight, %.2f/s per view out of "
        "sight), %.2f MB/s = %.3f Gbit/s (medians); every view at the refresh interval would "
        "be %.1f frames/s\n",
        kProductName, median(series(results, kProductName, "fetched_per_s")),
        median(series(results, kProductName, "per_view_in_sight")),
        median(series(results, kProductName, "per_view_out_of_sight")),
        median(series(results, kProductName, "bytes_per_s")) / 1e6,
        median(series(results, kProductName, "bytes_per_s")) * 8 / 1e9,
        median(series(results, kProductName, "per_view_in_sight")) * options.views);
    if (!options.still) {
        const std::vector<double> fresh = series(results, kProductName, "fresh_after_scroll_ms");
        std::printf(
            "views scrolled into sight showed a fresh frame within %.0f ms (median of the slices' "
            "slowest views; worst slice %.0f ms; -1: none came into sight or one showed none "
            "within 2 s)\n",
            median(fresh), fresh.empty() ? -1.0 : quantile(fresh, 1));
    }
    const double most = 1.15;
    const bool met = pooled <= most && p99 <= 3.0 && slowestMedian >= 6.0;
    std::printf(
        "targets (pooled ratio <= %.2f, ui p99 <= 3 ms, slowest view in sight >= 6.0 fps): "
        "x%.3f, p99 %.2f ms (median; worst slice %.2f), slowest in sight %.2f fps (median; worst "
        "slice %.2f): %s\n",
        most, pooled, p99, quantile(p99s, 1), slowestMedian, quantile(slowest, 0),
        met ? "met" : "NOT met");
    // CPU per shown frame at each view size, against the full size's slices of this same run.
    const double fullDrawn = median(series(results, kProductName, "ms_per_drawn"));
    std::printf("view sizes (%s, cpu per shown frame): full %.3f ms (median)", kProductName,
                fullDrawn);
    for (const char* size : {"half", "third"}) {
        const double ms =
            median(series(results, std::string(kProductName) + "@" + size, "ms_per_drawn"));
        std::printf(", %s %.3f ms (x%.3f of full)", size, ms, fullDrawn > 0 ? ms / fullDrawn : 0.0);
    }
    std::printf("\n");
    const double pooledFloor = median(floor);
    for (std::string& line : lines) {
        const double ms = field(resultFields(line), "ms_per_fetched");
        char extra[160];
        std::snprintf(extra, sizeof extra, " pooled_floor_ms=%.3f ratio_to_pooled_floor=%.3f",
                      pooledFloor, pooledFloor > 0 ? ms / pooledFloor : 0.0);
        line += extra;
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    return options.pipeline.empty() ? runAll(options) : runOne(argc, argv, options);
}
