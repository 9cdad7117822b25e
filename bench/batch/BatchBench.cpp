// Prints, for each batch command against 255 ticked simulated phones, the wall time, the most
// requests in flight at once and the CPU time this process spent.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "CommandRig.h"
#include "ProcessFigures.h"
#include "SimProcess.h"
#include "control/BatchCommands.h"
#include "control/BatchDriver.h"
#include "control/CommandContext.h"
#include "net/CurlExchange.h"
#include "net/LoopbackGuard.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vondrel;

// 254 phones on one range and one more on another make 255 rows.
struct TwoRanges {
    std::unique_ptr<test::SimProcess> fleet;
    std::unique_ptr<test::SimProcess> extra;
    // Stays empty when either simulator failed to start; main tests for that before it measures
    // anything.
    std::vector<std::string> addresses;
};

// Starts both simulators from the same options, changing only the first host and the count, and
// lists the addresses only once both are running.
TwoRanges startTwoRanges(const test::SimProcess::Options& options) {
    TwoRanges ranges;
    test::SimProcess::Options big = options;
    big.first = 1;
    big.count = 254;
    ranges.fleet = std::make_unique<test::SimProcess>(big);
    test::SimProcess::Options small = big;
    small.first = 10;
    small.count = 1;
    ranges.extra = std::make_unique<test::SimProcess>(small);
    if (!ranges.fleet->running() || !ranges.extra->running()) {
        std::fprintf(stderr, "simulator: %s %s\n", ranges.fleet->error().c_str(),
                     ranges.extra->error().c_str());
        return ranges;
    }
    // ip() counts from 0 here, whatever host number the range starts at: 0 to 253 for the large
    // range, then 0 for the lone phone.
    for (int i = 0; i < 254; ++i) {
        ranges.addresses.push_back(ranges.fleet->ip(i));
    }
    ranges.addresses.push_back(ranges.extra->ip(0));
    return ranges;
}

// Runs one command on a rig of its own, so rows, ticks and log cells from an earlier command
// cannot leak into this one's count.
void measure(const char* label, const std::vector<std::string>& addresses,
             const std::function<void(CommandContext&)>& start) {
    bench::CommandRig rig(7);
    for (const std::string& address : addresses) {
        const int row = rig.list.appendRow();
        rig.list.setCellText(row, kColumnIp, address);
        rig.list.setTickState(row, 1);
    }
    // The peak is shared by the whole process, not held by the rig; without this reset a row could
    // show an earlier command's maximum.
    BatchInFlight::resetPeak();
    // Samples about every 2 ms until this function returns, so a shorter burst of threads can be
    // missed. Its own small CPU use is part of the cpu figure.
    bench::ThreadPeak threads;
    const auto cpuBefore = bench::cpuTime();
    const auto begin = Clock::now();
    // The clock is already running, so wall time covers the posting done on this thread as well as
    // the wait below.
    start(rig.context);
    rig.launcher.waitForAll(std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double cpu = std::chrono::duration<double>(bench::cpuTime() - cpuBefore).count();
    int ok = 0;
    // Only a log cell that is exactly "ok" counts; a row still empty or holding other text lowers
    // the figure.
    for (int row = 0; row < rig.list.rowCount(); ++row) {
        ok += rig.list.cellText(row, kColumnLog) == "ok" ? 1 : 0;
    }
    std::printf(
        "%s\n    wall %6.3f s  in flight max %3d  cpu %6.3f s  peak threads %3d  ok %d/%zu\n",
        label, seconds, BatchInFlight::peak(), cpu, threads.peak(), ok, addresses.size());
}

}  // namespace

int main() {
    net::setLoopbackOnly(true);
    net::initialiseHttp();
    test::SimProcess::Options options;
    options.log = false;
    options.args = {"--threads", "4", "--reboot-ms", "300"};
    const TwoRanges ranges = startTwoRanges(options);
    if (ranges.addresses.empty()) {
        return 1;
    }
    const std::vector<std::string>& addresses = ranges.addresses;

    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/vondrel-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    const std::string script = std::string(folder) + "/bench.lua";
    {
        // The enclosing block closes the stream, so the whole script (36,890 bytes) is on disk
        // before a command is given its path.
        std::ofstream out(script, std::ios::binary);
        for (int i = 0; i < 2000; ++i) {
            out << "print(\"line " << i << "\")\n";
        }
    }

    std::printf("255 ticked phones; posting alone costs 10 ms per row (2.55 s)\n");
    measure("停止脚本", addresses, [](CommandContext& c) { startStopScripts(c); });
    measure("运行脚本", addresses, [&](CommandContext& c) { startRunScripts(c, script); });
    measure("发送脚本", addresses, [&](CommandContext& c) { startUpload(c, script); });
    // The position here is the number passed to startDeviceOperation, so reordering the labels
    // would print them against the wrong operation.
    const char* operations[] = {
        "重启设备(Norvik3.0)", "重启设备(Vondrel)", "注销设备", "锁定屏幕", "解锁屏幕",
        "设置屏幕亮度",        "设置偏好设置"};
    // The two restarts, 0 and 1, go last, so none of the other operations runs just after one.
    for (int index : {2, 3, 4, 5, 6, 0, 1}) {
        measure(operations[index], addresses,
                [index](CommandContext& c) { startDeviceOperation(c, index); });
    }

    // The same against phones that take 300 ms to answer: now the pool bound is what limits.
    test::SimProcess::Options slowOptions = options;
    // Appended, so the thread and reboot settings above still apply to the slow phones.
    slowOptions.args.insert(slowOptions.args.end(), {"--fault", "all=slow:300"});
    const TwoRanges slowRanges = startTwoRanges(slowOptions);
    if (slowRanges.addresses.empty()) {
        return 1;
    }
    const std::vector<std::string>& slow = slowRanges.addresses;
    std::printf("255 ticked phones answering after 300 ms\n");
    measure("停止脚本 (slow)", slow, [](CommandContext& c) { startStopScripts(c); });
    measure("注销设备 (slow)", slow, [](CommandContext& c) { startDeviceOperation(c, 2); });
    std::filesystem::remove_all(folder);
    return 0;
}
