// One run of the control centre against every kind of hostile phone at once, in one fleet:
// 60 phones that answer the scan's probe with 64 MiB, a 1 MB name, a 10 MB message reply, a
// trickling probe, 20 views whose snapshots never end, 20 double-clicks on the view of a
// phone that never answers, and 10 phones whose probe replies are 1 MiB - 1 bytes of many
// members (about 87 000 in one object). The centre (e2e_hostile_center, a child process on Qt's
// offscreen platform) scans, opens 监控全部, captures, stops every script, and is then closed.
//
// Prints the peak resident memory (VmHWM), the UI thread's longest stall (the worst lateness
// of a 10 ms timer, measured inside the centre) and the time from the close to the exit, with
// the targets: peak <= 400 MB, stall <= 50 ms, exit <= 500 ms.
//
//   bench_hostile [--probe-bytes N] [--endless N] [--wide N] [--trickling-stop 1] [--cap-mib M]
//
// (--endless sets how many of the 20 phones .73-.92 send endless snapshots; the others are
// well-behaved. --wide sets how many of the 10 phones .94-.103 send the many members.
// --trickling-stop 1 then also times 停止脚本 sent to the trickler alone, which only the request's
// overall deadline ends: about two minutes.)
//
// A resident size above the cap (5 GiB) ends the run early, so that a centre without bounds
// cannot take the machine with it; the peak then reads as "> cap". A command still running
// after 20 s is left to run and the next step goes ahead ("still running").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "HostileCenter.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFirst = 10;
constexpr int kProbes = 60;                  // .10 - .69
constexpr int kLongName = kFirst + kProbes;  // .70
constexpr int kLongMessage = kLongName + 1;  // .71
constexpr int kTrickler = kLongMessage + 1;  // .72
constexpr int kEndless = kTrickler + 1;      // .73 - .92
constexpr int kEndlessCount = 20;
constexpr int kSilent = kEndless + kEndlessCount;  // .93
constexpr int kWide = kSilent + 1;                 // .94 - .103
constexpr int kWideCount = 10;
constexpr int kCount = kWide + kWideCount - kFirst;

void fault(std::vector<std::string>& args, int host, const std::string& spec) {
    args.insert(args.end(), {"--fault", std::to_string(host) + "=" + spec});
}

}  // namespace

int main(int argc, char** argv) {
    std::string probeBytes = std::to_string(64u << 20);
    double capMiB = 5120;
    int endless = kEndlessCount;
    int wide = kWideCount;
    bool tricklingStop = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--probe-bytes") == 0) {
            probeBytes = argv[++i];
        } else if (std::strcmp(argv[i], "--endless") == 0) {
            endless = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--wide") == 0) {
            wide = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--trickling-stop") == 0) {
            tricklingStop = std::atoi(argv[++i]) != 0;
        } else if (std::strcmp(argv[i], "--cap-mib") == 0) {
            capMiB = std::atof(argv[++i]);
        }
    }

    vondrel::test::SimProcess::Options options;
    options.first = kFirst;
    options.count = kCount;
    options.log = false;
    options.args = {"--threads", "4"};
    for (int host = kFirst; host < kFirst + kProbes; ++host) {
        fault(options.args, host, "huge:" + probeBytes + "@/deviceinfo");
    }
    fault(options.args, kLongName, "longname:1000000");
    fault(options.args, kLongMessage, "longmessage:10485760@/recycle");
    fault(options.args, kTrickler, "trickle:300@/deviceinfo");
    fault(options.args, kTrickler, "trickle:300@/recycle");
    for (int host = kEndless; host < kEndless + endless; ++host) {
        fault(options.args, host, "endless@/snapshot");
    }
    fault(options.args, kSilent, "silent@/snapshot");
    for (int host = kWide; host < kWide + wide; ++host) {
        fault(options.args, host, "wide@/deviceinfo");
    }
    vondrel::test::SimProcess sim(options);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        return 1;
    }

    const fs::path shots =
        fs::temp_directory_path() / ("bench-hostile-" + std::to_string(getpid()));
    fs::create_directories(shots);
    const std::string silent = "@" + std::to_string(kSilent);
    vondrel::test::HostileCenter center(VONDREL_HOSTILE_CENTER, sim.subnet(), shots.string(),
                                        {"scan", "monitor", "wait", "2000", "shot", silent, "20",
                                         "wait", "1000", "tick", "all", "stop", "wait", "3000"},
                                        capMiB, 20000);
    if (!center.started()) {
        std::fprintf(stderr, "the centre did not start\n");
        return 1;
    }
    std::printf(
        "hostile benchmark: %d phones (%d with %s-byte probe replies, a 1 MB name, a 10 MB "
        "message, a trickler, %d endless snapshots, a silent view clicked 20 times, %d with "
        "probe replies of many members), offscreen\n",
        kCount, kProbes, probeBytes.c_str(), endless, wide);
    std::fflush(stdout);

    const bool done = center.readUntil("done", 300s);
    const double peak = center.peakMiB();
    std::chrono::milliseconds exitMs{-1};
    int status = -1;
    if (!center.killedForMemory()) {
        status = center.terminate(30s, &exitMs);
    }
    for (const char* step : {"scan", "monitor", "shot", "stop"}) {
        if (auto ms = center.figure(std::string(step) + "-ms")) {
            std::printf("%-8s %8.0f ms%s\n", step, *ms,
                        center.saw(std::string(step) + "-unfinished") ? " (still running)" : "");
        }
    }
    const auto stall = center.figure("stall-max-ms");
    if (center.killedForMemory()) {
        std::printf("peak RSS        > %.0f MiB (killed at the cap)\n", capMiB);
    } else {
        std::printf("peak RSS          %.0f MiB\n", peak);
    }
    if (stall) {
        std::printf("longest UI stall  %.1f ms\n", *stall);
    } else {
        std::printf("longest UI stall  unknown (the centre never reported it)\n");
    }
    if (exitMs.count() >= 0) {
        std::printf("close to exit     %lld ms (exit status %d)\n",
                    static_cast<long long>(exitMs.count()), status);
    } else {
        std::printf("close to exit     unknown (%s)\n",
                    center.killedForMemory() ? "killed" : "did not end within 30 s");
    }
    if (!done && !center.killedForMemory()) {
        std::printf("the steps did not finish within 300 s\n");
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(shots)) {
        (void)entry;
        ++files;
    }
    std::printf("screenshot files  %zu\n", files);
    fs::remove_all(shots);

    if (tricklingStop) {
        // The stop command to the trickler alone: its requests take the default time-outs,
        // so the overall deadline (their sum) is what ends it.
        vondrel::test::HostileCenter stopper(
            VONDREL_HOSTILE_CENTER, sim.subnet(), "",
            {"rows", std::to_string(kTrickler), "1", "tick", "all", "stop"}, capMiB, 300000);
        if (stopper.readUntil("done", 310s)) {
            std::printf("stop to the trickler alone: %.0f ms%s\n",
                        stopper.figure("stop-ms").value_or(-1),
                        stopper.saw("stop-unfinished") ? " (still running after 300 s)" : "");
        }
    }

    const bool met = !center.killedForMemory() && done && peak <= 400 && stall && *stall <= 50 &&
                     exitMs.count() >= 0 && exitMs <= 500ms;
    std::printf("targets (peak RSS <= 400 MB, longest stall <= 50 ms, exit <= 500 ms): %s\n",
                met ? "met" : "NOT met");
    return 0;
}
