// Opens the monitor frame with N views against N simulated phones on Qt's offscreen platform and
// prints what the product's pipeline costs, beside its floor and two reference pipelines. The
// floor, curl-floor, is libcurl alone: the same views, threads, requests and pause, each view a
// bare easy handle reading the body into a buffer it reuses, nothing decoded. The references are
// the naive pipeline (full-size decode and a plain stretch on the UI thread) and
// decode-everything (every fetched frame decoded on its worker). Each pipeline runs in a process
// of its own, so its peak memory is its own; of the CPUs the benchmark is started on, the control
// centre side is pinned to the first two and the simulator to the others, when there are three
// or more. The CPU figures come from a phase with nothing of the benchmark's own running; the UI
// thread's latency is probed after it, for half as long.
//
//   bench_monitor [--views 12|36|108] [--still] [--pipeline NAME] [--seconds S] [--warmup S]
//                 [--rounds N]
//
// Without --pipeline it runs them all, one child process each: the floor and the product in turn
// N times (2 unless --rounds says), the floor once more, then the references. It ends with one
// "result" line per run, each with its floor (the mean of the floor's runs) and its ratio to it,
// and judges the product by the median of its runs' ratios, each to the floor runs around it.
// A pipeline's floor adds to curl-floor the standalone decode (bench_frame_decode, run on the
// same CPUs after each run of the floor) of every frame the pipeline decoded: on still screens the
// product decodes almost none, on moving ones those of the views in sight. That decode is timed
// in a loop with nothing else running, so its caches are hotter than any monitor's; on moving
// screens the benchmark also runs curl-decode-floor after each run of the product: curl-floor
// whose first K views (K: as many as the product's first run decoded for) decode every frame with
// the same plain decode on their own threads, between the same pauses. Its cost per decoded
// frame gives each result line a second floor, insitu_floor_ms, and ratio_to_insitu_floor.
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
#include "CurlFloor.h"
#include "ProcessFigures.h"
#include "ReferencePipelines.h"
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
    std::string pipeline;  // empty: all three, each in a child process
    int seconds = 20;
    int warmup = 3;
    int rounds = 2;         // the product and the floor, taken in turn this many times
    int decodingViews = 0;  // curl-decode-floor: how many of its views decode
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
                 "[--pipeline curl-floor|curl-decode-floor|decode-on-demand|naive|"
                 "decode-everything] [--decoding-views K] [--seconds S] [--warmup S] "
                 "[--rounds N]\n",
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
        } else if (arg == "--rounds") {
            options.rounds = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--decoding-views") {
            options.decodingViews = std::max(0, std::atoi(value().c_str()));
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
                  "slowest_view_fps=%.2f ui_p99_ms=%.2f peak_mib=%.1f decoded_per_fetched=%.3f",
                  f.name.c_str(), options.views, options.still ? "still" : "moving",
                  f.cpuMsPerFetched, f.cores, f.slowestViewPerSecond, f.latencyP99, f.peakMiB,
                  f.fetchedPerSecond > 0 ? f.decodedPerSecond / f.fetchedPerSecond : 0.0);
    return line;
}

// One pipeline in this process: its own simulator, its own figures, its result line last.
int runOne(int argc, char** argv, const Options& options) {
    const CpuSplit split = splitCpus();
    const bool pinned = pinTo(split.centre);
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
    bool simPinned = false;
    if (pinned) {
        const std::string command = "taskset -a -c -p " + cpuList(split.simulator) + " " +
                                    std::to_string(sim.pid()) + " >/dev/null 2>&1";
        simPinned = std::system(command.c_str()) == 0;
    }
    if (pinned && simPinned) {
        std::printf("pinned: control centre on CPUs %s, simulator on CPUs %s\n",
                    cpuList(split.centre).c_str(), cpuList(split.simulator).c_str());
    } else if (pinned) {
        std::printf("control centre on CPUs %s; the simulator could not be pinned\n",
                    cpuList(split.centre).c_str());
    } else {
        std::printf("NOT pinned: control centre and simulator share the CPUs\n");
    }
    std::fflush(stdout);

    if (options.pipeline == kFloorName || options.pipeline == kDecodeFloorName) {
        const bool decoding = options.pipeline == kDecodeFloorName;
        std::vector<std::string> addresses;
        for (int i = 0; i < options.views; ++i) {
            addresses.push_back(sim.ip(i));
        }
        bench::resetPeakResident();
        const bench::FloorFigures floor = bench::runCurlFloor(
            addresses, std::chrono::milliseconds(150), std::chrono::seconds(options.warmup),
            std::chrono::seconds(options.seconds),
            decoding ? static_cast<std::size_t>(options.decodingViews) : 0);
        Figures figures;
        figures.name = options.pipeline;
        figures.seconds = floor.seconds;
        figures.fetchedPerSecond = floor.fetchedPerSecond;
        figures.slowestViewPerSecond = floor.slowestViewPerSecond;
        figures.cpuMsPerFetched = floor.cpuMsPerFetched;
        figures.cores = floor.cores;
        figures.decodedPerSecond = floor.decodedPerSecond;
        figures.peakMiB = bench::peakResidentMiB();
        print(figures, options.views);
        std::printf("%s\n", resultLine(figures, options).c_str());
        std::fflush(stdout);
        return 0;
    }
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

// The standalone decode of one frame, measured by the decode benchmark on the CPUs the
// control centre side uses, as a mean over as many seconds as a pipeline's run when the screens
// move (the speed of this machine's CPUs comes and goes in spells of about a second, and a
// shorter sample would catch only some); -1 when it could not run. Still screens decode next
// to nothing, and a short sample does for them.
double standaloneDecodeMs(const std::string& self, const Options& options) {
    const std::string dir = self.substr(0, self.rfind('/') + 1);
    const CpuSplit split = splitCpus();
    std::string command = shellQuoted(dir + "bench_frame_decode") + " --rounds 240 --seconds " +
                          std::to_string(options.still ? 1 : options.seconds);
    if (!split.centre.empty()) {
        command = "taskset -c " + cpuList(split.centre) + " " + command;
    }
    const std::string line = runChild(command);
    return line.empty() ? -1.0 : field(resultFields(line), "standalone_ms");
}

// What the product's pipeline is held to: its CPU per fetched frame against the floor, the
// UI thread's latency and the slowest view's rate.
void printTargets(const std::map<std::string, std::string>& product, const Options& options) {
    const double ratio = field(product, "ratio_to_floor");
    const double p99 = field(product, "ui_p99_ms");
    const double slowest = field(product, "slowest_view_fps");
    const double most = options.still ? 1.15 : 1.10;
    const bool met = ratio > 0 && ratio <= most && p99 >= 0 && p99 <= 3.0 && slowest >= 6.0;
    std::printf(
        "targets (decode-on-demand <= %.2f x floor, ui p99 <= 3 ms, slowest view >= 6.0 "
        "fps): x%.3f, p99 %.2f ms, slowest %.2f fps: %s\n",
        most, ratio, p99, slowest, met ? "met" : "NOT met");
    const double inSitu = field(product, "ratio_to_insitu_floor");
    if (inSitu > 0) {
        const bool inSituMet = inSitu <= most && p99 >= 0 && p99 <= 3.0 && slowest >= 6.0;
        std::printf(
            "targets against the decode in place (decode-on-demand <= %.2f x that floor): "
            "x%.3f: %s\n",
            most, inSitu, inSituMet ? "met" : "NOT met");
    }
}

// Each pipeline in a child process of its own, the floor around every run of the product; their
// figures pass through as they come, the result lines are gathered, given their floor and
// printed together at the end.
int runAll(const Options& options) {
    const std::string self = selfPath();
    if (self.empty()) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    std::printf(
        "monitor benchmark: %d views, %d phones (750 x 1334 JPEG, %s screens), %d s per "
        "pipeline after %d s warm-up, then %d s of UI latency probes, offscreen, one process per "
        "pipeline\n",
        options.views, options.views, options.still ? "still" : "moving", options.seconds,
        options.warmup, latencySeconds(options));
    std::fflush(stdout);
    std::vector<std::string> lines;
    std::vector<double> floors;
    std::vector<double> decodes;
    std::vector<double>
        inSituDecodes;       // curl-decode-floor's cost per decoded frame, less libcurl's
    int decodingViews = -1;  // set by the product's first run
    auto run = [&](const std::string& name) {
        std::string command = shellQuoted(self) + " --views " + std::to_string(options.views) +
                              " --seconds " + std::to_string(options.seconds) + " --warmup " +
                              std::to_string(options.warmup) + " --pipeline " + name;
        if (options.still) {
            command += " --still";
        }
        if (name == kDecodeFloorName) {
            command += " --decoding-views " + std::to_string(decodingViews);
        }
        const std::string line = runChild(command);
        if (line.empty()) {
            std::fprintf(stderr, "pipeline %s failed\n", name.c_str());
            return false;
        }
        const std::map<std::string, std::string> fields = resultFields(line);
        if (name == kFloorName) {
            floors.push_back(field(fields, "ms_per_fetched"));
            // The decode part of the floor is taken as often as the rest, at the same moments.
            decodes.push_back(standaloneDecodeMs(self, options));
            if (decodes.back() < 0) {
                std::fprintf(stderr, "the standalone decode could not be measured\n");
                return false;
            }
        } else if (name == kDecodeFloorName) {
            // Set against the curl-floor run of the same round, the nearest in time.
            const double decoded = field(fields, "decoded_per_fetched");
            if (decoded > 0) {
                inSituDecodes.push_back((field(fields, "ms_per_fetched") - floors.back()) /
                                        decoded);
            }
        } else if (name == kProductName && decodingViews < 0) {
            const double share = std::min(1.0, std::max(0.0, field(fields, "decoded_per_fetched")));
            decodingViews = static_cast<int>(share * options.views + 0.5);
        }
        lines.push_back(line);
        return true;
    };
    for (int round = 0; round < options.rounds; ++round) {
        if (!run(kFloorName) || !run(kProductName)) {
            return 1;
        }
        // Still screens decode next to nothing: there is no decode to measure in place.
        if (!options.still && decodingViews > 0 && !run(kDecodeFloorName)) {
            return 1;
        }
    }
    for (const char* name : {kFloorName, "naive", "decode-everything"}) {
        if (!run(name)) {
            return 1;
        }
    }
    auto meanOf = [](const std::vector<double>& figures, std::string& runs) {
        double mean = 0;
        for (double ms : figures) {
            mean += ms / static_cast<double>(figures.size());
            runs += (runs.empty() ? "" : ", ") + std::to_string(ms).substr(0, 5);
        }
        return mean;
    };
    std::string floorRuns, decodeRuns, inSituRuns;
    const double curlMs = meanOf(floors, floorRuns);
    const double decodeMs = meanOf(decodes, decodeRuns);
    const double inSituMs = inSituDecodes.empty() ? -1 : meanOf(inSituDecodes, inSituRuns);
    std::printf(
        "curl-floor %.3f ms per fetched frame (runs %s), standalone decode %.3f ms per "
        "frame (runs %s)",
        curlMs, floorRuns.c_str(), decodeMs, decodeRuns.c_str());
    if (inSituMs >= 0) {
        std::printf(", the same decode in place %.3f ms per frame (runs %s)", inSituMs,
                    inSituRuns.c_str());
    }
    std::printf("\n");
    // The product's runs together: mean cost and decode share, worst latency and slowest view.
    // Each run of the product is set against the floor runs just before and after it, the
    // nearest in time: this machine's speed drifts over minutes, and a floor taken at another
    // moment would measure the drift. The product's figure is the median of its runs' ratios.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    std::map<std::string, std::string> product;
    std::vector<double> ratios, inSituRatios;
    double productMs = 0, worstP99 = 0, slowest = 1e9;
    std::size_t productRun = 0;
    for (std::string& line : lines) {
        const std::map<std::string, std::string> fields = resultFields(line);
        const double decoded = std::min(1.0, std::max(0.0, field(fields, "decoded_per_fetched")));
        const bool isProduct = fields.at("pipeline") == kProductName;
        const std::size_t k = productRun;
        const bool bracketed = isProduct && k + 1 < floors.size();
        const double curlHere = bracketed ? (floors[k] + floors[k + 1]) / 2 : curlMs;
        const double decodeHere = bracketed ? (decodes[k] + decodes[k + 1]) / 2 : decodeMs;
        const double inSituHere =
            bracketed && inSituDecodes.size() > k ? inSituDecodes[k] : inSituMs;
        const double floorMs = curlHere + decodeHere * decoded;
        const double ms = field(fields, "ms_per_fetched");
        char extra[160];
        std::snprintf(extra, sizeof extra, " floor_ms=%.3f ratio_to_floor=%.3f", floorMs,
                      floorMs > 0 ? ms / floorMs : 0.0);
        line += extra;
        if (inSituMs >= 0) {
            const double inSituFloor = curlHere + inSituHere * decoded;
            std::snprintf(extra, sizeof extra, " insitu_floor_ms=%.3f ratio_to_insitu_floor=%.3f",
                          inSituFloor, inSituFloor > 0 ? ms / inSituFloor : 0.0);
            line += extra;
            if (isProduct) {
                inSituRatios.push_back(ms / inSituFloor);
            }
        }
        if (isProduct) {
            ++productRun;
            ratios.push_back(ms / floorMs);
            productMs += ms / options.rounds;
            worstP99 = std::max(worstP99, field(fields, "ui_p99_ms"));
            slowest = std::min(slowest, field(fields, "slowest_view_fps"));
        }
    }
    std::string ratioRuns, inSituRatioRuns;
    meanOf(ratios, ratioRuns);
    meanOf(inSituRatios, inSituRatioRuns);
    product["ratio_to_floor"] = std::to_string(median(ratios));
    if (!inSituRatios.empty()) {
        product["ratio_to_insitu_floor"] = std::to_string(median(inSituRatios));
    }
    product["ui_p99_ms"] = std::to_string(worstP99);
    product["slowest_view_fps"] = std::to_string(slowest);
    std::printf(
        "decode-on-demand %.3f ms per fetched frame over %d runs; ratio to the floor "
        "around each run %s",
        productMs, options.rounds, ratioRuns.c_str());
    if (!inSituRatios.empty()) {
        std::printf(", to the decode in place %s", inSituRatioRuns.c_str());
    }
    std::printf("\n");
    printTargets(product, options);
    for (const std::string& line : lines) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    return options.pipeline.empty() ? runAll(options) : runOne(argc, argv, options);
}
