// Opens the monitor frame with N views against N simulated phones on Qt's offscreen platform and
// prints what the product's pipeline costs, beside two reference pipelines: the naive one
// (full-size decode and a plain stretch on the UI thread) and decode-everything (every fetched
// frame decoded on its worker). Each pipeline runs in a process of its own, so its peak memory
// is its own; the control centre side is pinned to CPUs 0-1 and the simulator to the others
// when the machine has four or more. The CPU figures come from a phase with nothing of the
// benchmark's own running; the UI thread's latency is probed after it, for half as long.
//
//   bench_monitor [--views 12|36|108] [--still] [--pipeline NAME] [--seconds S] [--warmup S]
//
// Without --pipeline it runs all three, one child process each, and ends with one "result"
// line per pipeline.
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
#include "threading/HeapPolicy.h"

namespace {

using namespace vondrel;
using Clock = std::chrono::steady_clock;

struct PipelineKind {
    const char* name;
    MonitorDecodeMode mode;
};

constexpr PipelineKind kPipelines[] = {
    {"decode-on-demand", MonitorDecodeMode::OnDemand},
    {"naive", MonitorDecodeMode::NaiveUiThread},
    {"decode-everything", MonitorDecodeMode::Everything},
};

struct Options {
    int views = 108;
    bool still = false;
    std::string pipeline;  // empty: all three, each in a child process
    int seconds = 20;
    int warmup = 3;
};

struct Figures {
    std::string name;
    double seconds = 0;
    double fetchedPerSecond = 0;
    double slowestViewPerSecond = 0;
    double drawnPerSecond = 0;
    double decodedPerSecond = 0;
    double cpuMsPerFetched = 0;
    double cores = 0;
    double uiBusy = 0;
    double latencyMedian = 0, latencyP99 = 0, latencyMax = 0;
    double peakMiB = 0;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "bench_monitor: %s\nusage: bench_monitor [--views 12|36|108] [--still] "
                 "[--pipeline decode-on-demand|naive|decode-everything] [--seconds S] "
                 "[--warmup S]\n",
                 why);
    std::exit(2);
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
        } else if (arg == "--pipeline") {
            options.pipeline = value();
        } else if (arg == "--seconds") {
            options.seconds = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--warmup") {
            options.warmup = std::max(0, std::atoi(value().c_str()));
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (options.views != 12 && options.views != 36 && options.views != 108) {
        usage("--views takes 12, 36 or 108");
    }
    if (!options.pipeline.empty()) {
        const bool known =
            std::any_of(std::begin(kPipelines), std::end(kPipelines),
                        [&](const PipelineKind& p) { return options.pipeline == p.name; });
        if (!known) {
            usage("unknown pipeline");
        }
    }
    return options;
}

// Pins this process (and every thread it starts later) to CPUs 0-1; true when that took.
bool pinControlCentre() {
    if (std::thread::hardware_concurrency() < 4) {
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    CPU_SET(1, &set);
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

Figures runPipeline(const PipelineKind& kind, MonitorContext& context, const Options& options) {
    Figures figures;
    figures.name = kind.name;
    context.decodeMode = kind.mode;
    bench::resetPeakResident();
    MonitorFrame* frame = openMonitorFrame(context);
    if (frame == nullptr) {
        std::fprintf(stderr, "the monitor frame did not open\n");
        std::exit(1);
    }
    runFor(options.warmup * 1000);

    std::vector<std::shared_ptr<ViewChannel>> channels;
    for (MonitorView* view : frame->views()) {
        channels.push_back(view->channel());
    }
    struct Counts {
        std::vector<std::uint64_t> fetched;
        std::uint64_t drawn = 0;
        std::uint64_t decoded = 0;
    };
    auto snapshot = [&] {
        Counts counts;
        for (const auto& channel : channels) {
            const FrameCounters& c = channel->counters();
            counts.fetched.push_back(c.fetched.load());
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
    std::uint64_t fetched = 0;
    double slowest = channels.empty() ? 0 : 1e9;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const std::uint64_t n = after.fetched[i] - before.fetched[i];
        fetched += n;
        slowest = std::min(slowest, static_cast<double>(n) / wall);
    }
    figures.seconds = wall;
    figures.fetchedPerSecond = static_cast<double>(fetched) / wall;
    figures.slowestViewPerSecond = slowest;
    figures.drawnPerSecond = static_cast<double>(after.drawn - before.drawn) / wall;
    figures.decodedPerSecond = static_cast<double>(after.decoded - before.decoded) / wall;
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
    return figures;
}

void print(const Figures& f, int views) {
    std::printf(
        "%-18s fetched %7.1f/s (%5.2f per view, slowest view %5.2f/s)  drawn %6.1f/s  "
        "decoded %6.1f/s\n",
        f.name.c_str(), f.fetchedPerSecond, f.fetchedPerSecond / views, f.slowestViewPerSecond,
        f.drawnPerSecond, f.decodedPerSecond);
    std::printf(
        "%-18s cpu %.3f ms per fetched frame, %.2f cores  ui busy %4.1f%%  ui latency "
        "median %.2f ms p99 %.2f ms max %.2f ms  peak memory %.0f MiB\n",
        "", f.cpuMsPerFetched, f.cores, f.uiBusy * 100, f.latencyMedian, f.latencyP99, f.latencyMax,
        f.peakMiB);
}

std::string resultLine(const Figures& f, const Options& options) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "result pipeline=%s views=%d screens=%s ms_per_fetched=%.3f cores=%.3f "
                  "slowest_view_fps=%.2f ui_p99_ms=%.2f peak_mib=%.1f",
                  f.name.c_str(), options.views, options.still ? "still" : "moving",
                  f.cpuMsPerFetched, f.cores, f.slowestViewPerSecond, f.latencyP99, f.peakMiB);
    return line;
}

// One pipeline in this process: its own simulator, its own figures, its result line last.
int runOne(int argc, char** argv, const Options& options) {
    const bool pinned = pinControlCentre();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    // The heap as the control centre sets it up at start-up, or the figures are not its own.
    mapLargeBuffersApart();

    test::SimProcess::Options simOptions;
    simOptions.count = options.views;
    simOptions.log = false;
    simOptions.args = {"--threads", "4"};
    if (options.still) {
        simOptions.args.insert(simOptions.args.end(), {"--frames", "1"});
    }
    test::SimProcess sim(simOptions);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }
    const unsigned cpus = std::thread::hardware_concurrency();
    bool simPinned = false;
    if (pinned) {
        const std::string command = "taskset -a -c -p 2-" + std::to_string(cpus - 1) + " " +
                                    std::to_string(sim.pid()) + " >/dev/null 2>&1";
        simPinned = std::system(command.c_str()) == 0;
    }
    if (pinned && simPinned) {
        std::printf("pinned: control centre on CPUs 0-1, simulator on CPUs 2-%u\n", cpus - 1);
    } else if (pinned) {
        std::printf("control centre on CPUs 0-1; the simulator could not be pinned\n");
    } else {
        std::printf("NOT pinned: control centre and simulator share the %u CPUs\n", cpus);
    }
    std::fflush(stdout);

    QApplication app(argc, argv);
    MonitorSlotTable slotTable;
    std::vector<MonitorSlotTable::Slot> devices;
    for (int i = 0; i < options.views; ++i) {
        devices.push_back({"sim" + std::to_string(i), sim.ip(i)});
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
    print(figures, options.views);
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

// Each pipeline in a child process of its own; their figures pass through as they come, the
// result lines are gathered and printed together at the end.
int runAll(const Options& options) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    self[length] = '\0';
    std::printf(
        "monitor benchmark: %d views, %d phones (750 x 1334 JPEG, %s screens), %d s per "
        "pipeline after %d s warm-up, then %d s of UI latency probes, offscreen, one process per "
        "pipeline\n",
        options.views, options.views, options.still ? "still" : "moving", options.seconds,
        options.warmup, latencySeconds(options));
    std::fflush(stdout);
    std::vector<std::string> results;
    std::map<std::string, std::map<std::string, std::string>> byName;
    for (const PipelineKind& kind : kPipelines) {
        std::string command = shellQuoted(self) + " --views " + std::to_string(options.views) +
                              " --seconds " + std::to_string(options.seconds) + " --warmup " +
                              std::to_string(options.warmup) + " --pipeline " + kind.name;
        if (options.still) {
            command += " --still";
        }
        std::FILE* child = popen(command.c_str(), "r");
        if (child == nullptr) {
            std::perror("popen");
            return 1;
        }
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, child) != nullptr) {
            std::string line = buffer;
            if (line.rfind("result ", 0) == 0) {
                if (!line.empty() && line.back() == '\n') {
                    line.pop_back();
                }
                results.push_back(line);
                byName[kind.name] = resultFields(line);
            } else {
                std::fputs(buffer, stdout);
                std::fflush(stdout);
            }
        }
        if (pclose(child) != 0) {
            std::fprintf(stderr, "pipeline %s failed\n", kind.name);
        }
    }

    auto figure = [&](const char* name, const char* key) {
        const auto pipeline = byName.find(name);
        if (pipeline == byName.end() || pipeline->second.count(key) == 0) {
            return -1.0;
        }
        return std::atof(pipeline->second.at(key).c_str());
    };
    const double product = figure("decode-on-demand", "ms_per_fetched");
    const double everything = figure("decode-everything", "ms_per_fetched");
    const double naive = figure("naive", "ms_per_fetched");
    if (product > 0 && everything > 0 && naive > 0) {
        std::printf(
            "cpu per fetched frame, decode-on-demand / decode-everything x%.3f, / naive x%.3f\n",
            product / everything, product / naive);
    }
    // What the product's pipeline is held to for this fleet, where one is set.
    const double p99 = figure("decode-on-demand", "ui_p99_ms");
    const double slowest = figure("decode-on-demand", "slowest_view_fps");
    if (product > 0 && p99 >= 0) {
        std::string goal;
        bool met = p99 <= 3.0;
        if (options.views == 108 && options.still) {
            goal = "<= 0.32 ms per fetched frame and <= 0.12 x decode-everything";
            met = met && product <= 0.32 && everything > 0 && product <= 0.12 * everything;
        } else if (options.views == 108) {
            goal = "<= 0.50 ms per fetched frame, slowest view >= 6.0 fps";
            met = met && product <= 0.50 && slowest >= 6.0;
        } else if (options.views == 12) {
            goal = options.still ? "<= 0.40 ms per fetched frame" : "<= 2.6 ms per fetched frame";
            met = met && product <= (options.still ? 0.40 : 2.6);
        }
        if (!goal.empty()) {
            std::printf("targets (%s, ui p99 <= 3 ms): %s\n", goal.c_str(),
                        met ? "met" : "NOT met");
        }
    }
    for (const std::string& line : results) {
        std::printf("%s\n", line.c_str());
    }
    return results.size() == std::size(kPipelines) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    return options.pipeline.empty() ? runAll(options) : runOne(argc, argv, options);
}
