// What one probe reply at the cap costs to read, shape by shape, and what a scan of a whole
// fleet of such phones does to the window.
//
// First, for each shape of ReplyShapes (1 MiB - 1 bytes each), the time of the scan's reading
// of one reply (lenient to strict, parse into a document, the three reads), the best and the
// median of several runs, and the heap the parsed document holds (glibc's count of bytes in
// use), for a whole parse and for the scan's reading, which keeps only its three fields.
// Then, unless --parse-only is given, two fleets of 254 simulated phones are scanned by the
// real centre (e2e_hostile_center, offscreen): one whose probe replies are 1 MiB - 1 of many
// members (the simulator's wide fault), one whose replies carry about as much text that is
// not UTF-8 (longmessage), the shape the scan's reading finds dearest. For each: the scan's
// time, the UI thread's longest stall (the worst lateness of a 10 ms timer, measured inside
// the centre), the rows listed and the peak resident memory.
//
//   bench_probe_reply [--bytes N] [--runs R] [--parse-only] [--growth-only] [--fleet FAULT]...
//
// Last, fleets of 8, 32, 128 and 254 phones whose devname nests its bulk in arrays are scanned
// by the centre and by vondrel-cli, the figures side by side with the phone count: a reading
// that built what a kept member holds grew with the fleet (--growth-only: these alone).
//
// (--fleet scans a fleet whose probe replies have that simulator fault instead, such as
// huge:1048000; repeatable.)
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostileCenter.h"
#include "ReplyShapes.h"
#include "SimProcess.h"
#include "json/JsonDocument.h"
#include "json/KeptPaths.h"
#include "json/LenientJson.h"
#include "net/LoopbackGuard.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Reading {
    double ms = 0;
    std::size_t heldBytes = 0;
    std::string address;
};

std::size_t heapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

Reading readOnce(const std::string& reply, bool whole) {
    // As the scan keeps them: scalars only.
    static const vondrel::json::KeptPaths kRead =
        vondrel::json::KeptPaths::scalars({"data.is_running", "data.wifi_ip", "data.devname"});
    Reading reading;
    const std::size_t before = heapInUse();
    const auto start = Clock::now();
    {
        vondrel::JsonDocument document;
        if (whole) {
            document.parse(vondrel::json::strictFromLenient(reply));
        } else {
            document.parseKeeping(vondrel::json::strictFromLenient(reply), kRead);
        }
        reading.heldBytes = heapInUse() - before;
        document.getText("data.is_running");
        document.getText("data.devname");
        reading.address = document.getText("data.wifi_ip");
    }
    reading.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return reading;
}

void parseFigures(std::size_t bytes, int runs, bool whole) {
    std::printf("%s of one probe reply of %zu bytes (%d runs each)\n",
                whole ? "a whole parse" : "the scan's reading", bytes, runs);
    std::printf("%-20s %10s %10s %12s  %s\n", "shape", "best ms", "median ms", "held MiB",
                "address read");
    double worst = 0;
    std::string worstName;
    for (const auto& shape : vondrel::bench::replyShapes(bytes)) {
        std::vector<double> times;
        Reading last;
        for (int run = 0; run < runs; ++run) {
            last = readOnce(shape.text, whole);
            times.push_back(last.ms);
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("%-20s %10.2f %10.2f %12.1f  %s\n", shape.name.c_str(), times.front(), median,
                    double(last.heldBytes) / (1 << 20), last.address.c_str());
        std::fflush(stdout);
        if (median > worst) {
            worst = median;
            worstName = shape.name;
        }
    }
    std::printf("worst shape: %s, %.2f ms (target <= 50 ms): %s\n", worstName.c_str(), worst,
                worst <= 50 ? "met" : "NOT met");
}

// The command line's scan of the same fleet: its wall time and its own peak RSS (wait4).
void cliFigures(const std::string& subnet) {
    std::string program = VONDREL_CLI_BINARY;
    std::string verb = "scan";
    std::string target = subnet;
    char* argv[] = {program.data(), verb.data(), target.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::printf("vondrel-cli scan  could not be started\n");
        return;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("vondrel-cli scan  %.0f ms, exit %d, peak RSS %.0f MiB (target <= 100 MiB)\n", ms,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024.0);
}

void fleetFigures(const std::string& fault, const std::string& what, int phones = 254,
                  bool withCli = false) {
    vondrel::test::SimProcess::Options options;
    options.first = 1;
    options.count = phones;
    options.log = false;
    options.args = {"--threads", "4", "--fault", "all=" + fault + "@/deviceinfo"};
    vondrel::test::SimProcess sim(options);
    if (!sim.running()) {
        std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
        std::exit(1);
    }
    vondrel::test::HostileCenter center(VONDREL_HOSTILE_CENTER, sim.subnet(), "", {"scan", "dump"},
                                        5120, 0);
    if (!center.started()) {
        std::fprintf(stderr, "the centre did not start\n");
        std::exit(1);
    }
    std::printf("scan of %d phones, each answering the probe with %s (%s)\n", phones, what.c_str(),
                fault.c_str());
    std::fflush(stdout);
    if (withCli) {
        cliFigures(sim.subnet());
    }
    const bool done = center.readUntil("done", 600s);
    const double peak = center.peakMiB();
    std::chrono::milliseconds exitMs{-1};
    center.terminate(30s, &exitMs);
    const auto scan = center.figure("scan-ms");
    const auto stall = center.figure("stall-max-ms");
    std::printf("scan              %s\n",
                scan ? (std::to_string(static_cast<long>(*scan)) + " ms").c_str() : "unknown");
    std::printf("rows listed       %zu\n", center.rows().size());
    if (center.killedForMemory()) {
        std::printf("peak RSS          > 5120 MiB (killed at the cap)\n");
    } else {
        std::printf("peak RSS          %.0f MiB\n", peak);
    }
    if (stall) {
        std::printf("longest UI stall  %.1f ms (target <= 50 ms): %s\n", *stall,
                    *stall <= 50 ? "met" : "NOT met");
    } else {
        std::printf("longest UI stall  unknown (the centre never reported it)\n");
    }
    if (!done) {
        std::printf("the scan did not finish within 600 s\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The centres and tools it starts may reach the simulated fleet on loopback and nothing else.
    vondrel::net::setLoopbackOnlyHereAndInChildren();
    std::size_t bytes = (1u << 20) - 1;
    int runs = 7;
    bool parseOnly = false;
    bool growthOnly = false;
    std::vector<std::string> fleets;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--parse-only") == 0) {
            parseOnly = true;
        } else if (std::strcmp(argv[i], "--growth-only") == 0) {
            growthOnly = true;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--bytes") == 0) {
            bytes = std::strtoull(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--fleet") == 0) {
            fleets.emplace_back(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        }
    }
    if (!growthOnly) {
        parseFigures(bytes, runs, true);
        parseFigures(bytes, runs, false);
    }
    for (const std::string& fleet : fleets) {
        fleetFigures(fleet, "a reply of that fault");
    }
    if (!parseOnly && fleets.empty()) {
        if (!growthOnly) {
            fleetFigures("wide:" + std::to_string(bytes),
                         std::to_string(bytes) + " bytes of members");
            // The device information reply is about 140 bytes besides its message.
            const std::size_t message = bytes > 200 ? bytes - 200 : 0;
            fleetFigures("longmessage:" + std::to_string(message),
                         "a message of " + std::to_string(message) + " bytes of GBK text");
        }
        // The growth with the fleet of a shape in a kept member: flat when nothing of it is
        // built.
        for (const int phones : {8, 32, 128, 254}) {
            fleetFigures("nestedname:" + std::to_string(bytes),
                         std::to_string(bytes) + " bytes, devname arrays nested 252 deep", phones,
                         true);
        }
    }
    return 0;
}
