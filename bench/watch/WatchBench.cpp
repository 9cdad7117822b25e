// Prints what `vondrel-cli watch` costs at farm scale: 10,160 simulated phones on 40 loopback
// subnets (39 of 254, one of 253 and one phone alone on a 41st), watched at a 30 s period.
// Figures of the watch process from /proc: CPU time over whole periods after the first cycle
// (as a share of one core), its peak resident memory, and how long after the lone phone is
// switched off its vondrel_phone_up reads 0 on /metrics (looked at twice a second).
//
//   bench_watch [--subnets N] [--period S] [--periods K] [--running]
//
// --running starts every phone with a script running, so that each period also fetches and
// fingerprints one frame of every phone (the simulator then keeps two frames a phone).
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FreePort.h"
#include "RawHttp.h"
#include "SimProcess.h"
#include "net/LoopbackGuard.h"

namespace {

using Clock = std::chrono::steady_clock;
using vondrel::test::SimProcess;

// User and system CPU seconds of process `pid`.
double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double peakMiBOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The watches it starts may reach the simulated fleet on loopback and nothing else.
    vondrel::net::setLoopbackOnlyHereAndInChildren();
    int subnets = 40;
    double period = 30;
    int periods = 3;
    bool running = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--running") {
            running = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (option == "--subnets")
            subnets = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--period")
            period = std::max(1.0, std::atof(argv[i + 1]));
        else if (option == "--periods")
            periods = std::max(1, std::atoi(argv[i + 1]));
        ++i;
    }
    std::vector<std::string> quiet = {"--threads", "1", "--no-prerender", "--no-58081"};
    if (running)
        quiet.insert(quiet.end(), {"--frames", "2"});
    // Every phone of a subnet with its script running, when asked.
    const auto fleetFile = [running](int first, int count) {
        if (!running)
            return std::string();
        std::string phones;
        for (int host = first; host < first + count; ++host)
            phones += (phones.empty() ? "" : ",") + std::string("{\"host\":") +
                      std::to_string(host) + ",\"running\":true}";
        return "{\"phones\":[" + phones + "]}";
    };
    std::vector<std::unique_ptr<SimProcess>> fleets;
    for (int i = 0; i < subnets; ++i) {
        const int count = i + 1 == subnets ? 253 : 254;
        fleets.push_back(std::make_unique<SimProcess>(
            SimProcess::Options{1, count, quiet, fleetFile(1, count), false}));
        if (!fleets.back()->running()) {
            std::fprintf(stderr, "bench_watch: %s\n", fleets.back()->error().c_str());
            return 1;
        }
    }
    SimProcess lone(SimProcess::Options{10, 1, quiet, fleetFile(10, 1), false});
    if (!lone.running()) {
        std::fprintf(stderr, "bench_watch: %s\n", lone.error().c_str());
        return 1;
    }
    const int phones = (subnets - 1) * 254 + 253 + 1;

    const int port = vondrel::test::freeLoopbackPort();
    std::vector<std::string> args = {VONDREL_CLI_BINARY,
                                     "watch",
                                     "-f",
                                     "tsv",
                                     "--interval",
                                     std::to_string(period),
                                     "--listen",
                                     "127.0.0.1:" + std::to_string(port),
                                     lone.ip(0)};
    for (const auto& fleet : fleets) {
        args.push_back("--subnet");
        args.push_back(fleet->subnet());
    }
    int out = -1;
    const pid_t watch = vondrel::test::spawnWithStdoutPipe(args, &out);
    if (watch <= 0)
        return 1;

    // The first cycle ends with every phone's first line.
    const auto started = Clock::now();
    std::string seen;
    int lines = 0;
    while (lines < phones) {
        if (vondrel::test::readSomeBefore(out, Clock::now() + std::chrono::minutes(5), seen) !=
            vondrel::test::ReadOutcome::data)
            break;
        for (std::size_t at; (at = seen.find('\n')) != std::string::npos; seen.erase(0, at + 1))
            ++lines;
    }
    const double firstCycle = seconds(Clock::now() - started);

    const double cpuBefore = cpuSecondsOf(watch);
    const auto windowStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(period * periods));
    const double cpuShare =
        (cpuSecondsOf(watch) - cpuBefore) / seconds(Clock::now() - windowStart) * 100.0;

    const std::string series = "vondrel_phone_up{address=\"" + lone.ip(0) + "\",name=\"";
    lone.stop();
    const auto killed = Clock::now();
    double latency = -1;
    while (seconds(Clock::now() - killed) < period * 3) {
        const auto reply = vondrel::test::rawExchange(
            "127.0.0.1", port, vondrel::test::makeRequest("GET", "/metrics", "127.0.0.1"));
        const auto at = reply.body.find(series);
        if (at != std::string::npos) {
            const auto end = reply.body.find('\n', at);
            if (reply.body.substr(end - 2, 2) == " 0") {
                latency = seconds(Clock::now() - killed);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double peak = peakMiBOf(watch);
    kill(watch, SIGTERM);
    int status = 0;
    vondrel::test::waitForExit(watch, std::chrono::seconds(30), &status);

    std::printf("phones                 %d on %d subnets (first lines %d)\n", phones, subnets + 1,
                lines);
    std::printf("period                 %.0f s, CPU measured over %d periods%s\n", period, periods,
                running ? ", every script running" : "");
    std::printf("scan + first cycle     %.1f s\n", firstCycle);
    std::printf("CPU                    %.2f %% of one core (target <= 2 %%)\n", cpuShare);
    std::printf("peak RSS               %.1f MiB (target <= 64 MiB)\n", peak);
    std::printf(
        "killed phone up=0      %.1f s after the kill (target <= period + time-out + 1 s "
        "= %.0f s)\n",
        latency, period + 1 + 1);
    return 0;
}
