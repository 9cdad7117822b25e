// Prints what vondrel-cli costs at farm scale: ten simulated subnets of 254 phones (2,540), a
// scan of all ten, then a stop of every phone found, read from standard input, with the pool
// opened up (--pace 0 --parallel 255) and with the defaults; each beside the same for one
// subnet of 254, so that the growth is one ratio; last, a scan of 40 empty loopback subnets
// beside one, as several subnets are scanned side by side. The figures are the CLI process's own
// (wall time, CPU time and peak resident memory, from wait4), the median of a few runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SimProcess.h"
#include "net/LoopbackGuard.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vondrel::test::SimProcess;

constexpr int kSubnets = 10;
constexpr int kPhonesPerSubnet = 254;

// The tool measured: this build's, unless another is named on the command line.
std::string cliPath = VONDREL_CLI_BINARY;

struct Figures {
    bool ran = false;
    int exitCode = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    int lines = 0;  // lines on standard output
    int ok = 0;     // of which ended ok
};

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs the CLI with `args`, standard input from `input` (or /dev/null) and standard output to
// `output`, and answers the child's own figures.
Figures runCli(const std::vector<std::string>& args, const fs::path& input,
               const fs::path& output) {
    std::vector<std::string> all = {cliPath};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--format", "json"});
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Figures figures;
    pid_t pid = -1;
    const auto start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return figures;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return figures;
    figures.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.ran = true;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    figures.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    figures.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::ifstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        ++figures.lines;
        figures.ok += line.find(R"("outcome":"ok")") != std::string::npos ? 1 : 0;
    }
    return figures;
}

// The median of `runs` runs, by CPU time; the wall time and memory are that run's.
Figures medianRun(int runs, const std::vector<std::string>& args, const fs::path& input,
                  const fs::path& output) {
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(runCli(args, input, output));
        if (!all.back().ran || all.back().exitCode == 1)
            return all.back();  // not runnable, or the tool does not know an option
    }
    std::sort(all.begin(), all.end(),
              [](const Figures& a, const Figures& b) { return a.cpuSeconds < b.cpuSeconds; });
    return all[all.size() / 2];
}

// Whether the run happened with every option known to the tool (exit 1 is bad usage).
bool usable(const Figures& f) {
    return f.ran && f.exitCode != 1;
}

void printRow(const char* label, int phones, const Figures& f) {
    if (!usable(f)) {
        std::printf("%-34s %5d  (this vondrel-cli cannot run it: exit %d)\n", label, phones,
                    f.exitCode);
        return;
    }
    std::printf("%-34s %5d %8.3f %8.3f %10.1f %9.1f %5d/%d ok\n", label, phones, f.wallSeconds,
                f.cpuSeconds, f.cpuSeconds * 1e6 / phones, f.peakMiB, f.ok, f.lines);
}

// The same work on 254 and on 2,540 phones.
struct Pair {
    const char* label;
    Figures small;
    Figures large;
    bool usable() const {
        return ::usable(small) && ::usable(large) && small.cpuSeconds > 0 && small.wallSeconds > 0;
    }
    double cpu() const { return large.cpuSeconds / small.cpuSeconds; }
    double wall() const { return large.wallSeconds / small.wallSeconds; }
    double cpuPerPhone() const { return cpu() * kPhonesPerSubnet / (kSubnets * kPhonesPerSubnet); }
};

void printRatio(const Pair& pair) {
    if (pair.usable()) {
        std::printf("%-34s  CPU x%.2f, wall x%.2f, CPU per phone x%.2f\n", pair.label, pair.cpu(),
                    pair.wall(), pair.cpuPerPhone());
    }
}

// The first `count` addresses of a scan's JSON lines, one a line, into `path`.
void writeAddresses(const fs::path& scan, std::size_t count, const fs::path& path) {
    std::ifstream in(scan);
    std::ofstream out(path);
    std::size_t written = 0;
    for (std::string line; written < count && std::getline(in, line); ++written) {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object())
            out << parsed.value("address", "") << "\n";
    }
}

Pair stopBoth(const char* label, const std::vector<std::string>& options, int runs,
              const fs::path& dir) {
    std::vector<std::string> args = {"stop", "-"};
    args.insert(args.end(), options.begin(), options.end());
    Pair stops{label, medianRun(runs, args, dir / "254.txt", dir / "out.txt"),
               medianRun(runs, args, dir / "2540.txt", dir / "out.txt")};
    printRow(label, kPhonesPerSubnet, stops.small);
    printRow(label, kSubnets * kPhonesPerSubnet, stops.large);
    return stops;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

void printTargets(const Pair& open) {
    std::printf("\ntargets, stop --pace 0 --parallel 255 on 2,540 against 254 phones:\n");
    if (!open.usable()) {
        std::printf("  not measured: this vondrel-cli lacks --pace or --parallel\n");
        return;
    }
    std::printf("  CPU           x%6.2f  (<= 12)    %s\n", open.cpu(), verdict(open.cpu() <= 12));
    std::printf("  wall          x%6.2f  (<= 12)    %s\n", open.wall(), verdict(open.wall() <= 12));
    std::printf("  peak RSS    %8.1f MiB (<= 200) %s\n", open.large.peakMiB,
                verdict(open.large.peakMiB <= 200));
    std::printf("  CPU per phone x%6.2f  (<= 1.15)  %s\n", open.cpuPerPhone(),
                verdict(open.cpuPerPhone() <= 1.15));
}

// Subnets scanned side by side: 40 loopback subnets where nothing listens (the simulators
// never use a second octet below 16) against one, at the default pace.
void printEmptySubnets(int runs, const fs::path& dir) {
    std::vector<std::string> forty = {"scan", "--allow-empty"};
    for (int i = 0; i < 40; ++i)
        forty.push_back("127.14." + std::to_string(i));
    const Figures one = medianRun(runs, {"scan", "--allow-empty", "127.14.0"}, {}, dir / "e.txt");
    const Figures all = medianRun(runs, forty, {}, dir / "e.txt");
    std::printf("\n40 empty subnets against 1, scan with the defaults:\n");
    if (!usable(one) || !usable(all) || one.wallSeconds <= 0) {
        std::printf("  not measured\n");
        return;
    }
    const double ratio = all.wallSeconds / one.wallSeconds;
    std::printf("  1 subnet  %6.2f s, 40 subnets %6.2f s: wall x%.2f (<= 1.5) %s\n",
                one.wallSeconds, all.wallSeconds, ratio, verdict(ratio <= 1.5));
}

}  // namespace

int main(int argc, char** argv) {
    // The CLI inherits the guard: nothing but the simulated racks is ever reached.
    vondrel::net::setLoopbackOnlyHereAndInChildren();
    // Each row shows as soon as it is measured: a whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // bench_fleet [RUNS [CLI]]: the median of RUNS runs (3), of this build's tool or of CLI.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2)
        cliPath = argv[2];
    std::vector<std::unique_ptr<SimProcess>> racks;
    std::vector<std::string> subnets;
    for (int i = 0; i < kSubnets; ++i) {
        SimProcess::Options options;
        options.first = 1;
        options.count = kPhonesPerSubnet;
        options.log = false;
        // No frames encoded in the background: the simulators must not compete for the CPU.
        options.args = {"--threads", "1", "--no-prerender"};
        racks.push_back(std::make_unique<SimProcess>(options));
        if (!racks.back()->running()) {
            std::fprintf(stderr, "simulator: %s\n", racks.back()->error().c_str());
            return 1;
        }
        subnets.push_back(racks.back()->subnet());
    }
    char pattern[] = "/tmp/vondrel-bench-fleet-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const fs::path dir = pattern;
    std::printf("%d simulated subnets of %d phones; vondrel-cli figures, median of %d runs\n\n",
                kSubnets, kPhonesPerSubnet, runs);
    std::printf("%-34s %5s %8s %8s %10s %9s\n", "", "phones", "wall s", "CPU s", "CPU us/ph",
                "peak MiB");

    std::vector<std::string> scanAll = {"scan"};
    scanAll.insert(scanAll.end(), subnets.begin(), subnets.end());
    const std::vector<std::string> opened = {"--pace", "0", "--parallel", "255"};
    const Pair scan{"scan, defaults",
                    medianRun(runs, {"scan", subnets.front()}, {}, dir / "scan1.txt"),
                    medianRun(runs, scanAll, {}, dir / "scan.txt")};
    printRow("scan, defaults", kPhonesPerSubnet, scan.small);
    printRow("scan, defaults", kSubnets * kPhonesPerSubnet, scan.large);
    std::vector<std::string> scanOneOpen = {"scan", subnets.front()};
    scanOneOpen.insert(scanOneOpen.end(), opened.begin(), opened.end());
    std::vector<std::string> scanAllOpen = scanAll;
    scanAllOpen.insert(scanAllOpen.end(), opened.begin(), opened.end());
    const Pair scanOpen{"scan, --pace 0 --parallel 255",
                        medianRun(runs, scanOneOpen, {}, dir / "open.txt"),
                        medianRun(runs, scanAllOpen, {}, dir / "open.txt")};
    printRow(scanOpen.label, kPhonesPerSubnet, scanOpen.small);
    printRow(scanOpen.label, kSubnets * kPhonesPerSubnet, scanOpen.large);
    if (!usable(scan.large)) {
        // A tool that scans one subnet at a time: the targets are gathered subnet by subnet.
        std::ofstream joined(dir / "scan.txt");
        for (const std::string& subnet : subnets) {
            runCli({"scan", subnet}, {}, dir / "one.txt");
            joined << std::ifstream(dir / "one.txt").rdbuf();
        }
    }
    writeAddresses(dir / "scan1.txt", kPhonesPerSubnet, dir / "254.txt");
    writeAddresses(dir / "scan.txt", kSubnets * kPhonesPerSubnet, dir / "2540.txt");

    const Pair open = stopBoth("stop -, --pace 0 --parallel 255",
                               {"--pace", "0", "--parallel", "255"}, runs, dir);
    const Pair defaults = stopBoth("stop -, defaults", {}, runs, dir);
    std::printf("\n2,540 against 254 phones:\n");
    for (const Pair* pair : {&scan, &scanOpen, &open, &defaults})
        printRatio(*pair);
    printTargets(open);
    printEmptySubnets(runs, dir);
    std::error_code error;
    fs::remove_all(dir, error);
    return 0;
}
