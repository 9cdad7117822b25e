// Prints the wall time and peak threads of a /24 scan, with 254 simulated phones and with
// none, and the time nmap takes for a connect scan of the same range.
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "CommandRig.h"
#include "ProcessFigures.h"
#include "SimProcess.h"
#include "control/CommandContext.h"
#include "discovery/SubnetScan.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vondrel;

struct ScanFigures {
    double seconds = 0;
    int rows = 0;
    int peakThreads = 0;
};

ScanFigures scanOnce(const std::string& subnet) {
    bench::CommandRig rig(1);
    const auto dot1 = subnet.find('.');
    const auto dot2 = subnet.find('.', dot1 + 1);
    ScanFigures figures;
    bench::ThreadPeak peak;
    const auto start = Clock::now();
    if (!startScan(rig.context, subnet.substr(0, dot1), subnet.substr(dot1 + 1, dot2 - dot1 - 1),
                   subnet.substr(dot2 + 1))) {
        return figures;
    }
    rig.launcher.waitForAll(std::chrono::minutes(2));
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.rows = rig.list.rowCount();
    figures.peakThreads = peak.peak();
    return figures;
}

// nmap's connect scan of the range; answers its wall time and the open ports it reported.
double nmapOnce(const std::string& subnet, int* open) {
    const std::string command = "nmap -n -Pn -sT -p 46952 -oG - " + subnet + ".0/24 2>/dev/null";
    const auto start = Clock::now();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    *open = 0;
    if (!pipe) {
        return -1;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        *open += std::string(line).find("46952/open") != std::string::npos ? 1 : 0;
    }
    const int status = pclose(pipe.release());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

void report(const char* label, const std::string& subnet) {
    const ScanFigures ours = scanOnce(subnet);
    int open = 0;
    const double nmap = nmapOnce(subnet, &open);
    std::printf("%-12s %s.0/24  scan %.3f s, %3d rows, peak threads %3d", label, subnet.c_str(),
                ours.seconds, ours.rows, ours.peakThreads);
    if (nmap > 0) {
        std::printf("  |  nmap %.3f s, %3d open  |  scan/nmap %.2f\n", nmap, open,
                    ours.seconds / nmap);
    } else {
        std::printf("  |  nmap not available\n");
    }
}

}  // namespace

int main() {
    net::setLoopbackOnly(true);  // nothing but the simulated fleet is ever scanned
    net::initialiseHttp();
    vondrel::test::SimProcess::Options options;
    options.first = 1;
    options.count = 254;
    options.log = false;
    options.args = {"--threads", "4"};
    vondrel::test::SimProcess fleet(options);
    if (!fleet.running()) {
        std::fprintf(stderr, "simulator: %s\n", fleet.error().c_str());
        return 1;
    }
    std::printf("pacing floor 2.550 s; target: the whole /24, 254 phones found, under 3.6 s\n");
    report("254 phones", fleet.subnet());
    // The simulator helper never picks a second octet below 16, so this range is empty.
    std::mt19937 rng(std::random_device{}());
    report("no phones", "127.15." + std::to_string(std::uniform_int_distribution(1, 254)(rng)));
    // Phones that accept and never answer hold each probe for the request layer's floor.
    options.args = {"--threads", "4", "--fault", "all=silent"};
    vondrel::test::SimProcess silent(options);
    if (silent.running()) {
        report("254 silent", silent.subnet());
    }
    return 0;
}
