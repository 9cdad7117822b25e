// Prints, for each batch command against 255 ticked simulated phones, the wall time, the most
// requests in flight at once and the CPU time this process spent.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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

class QuietPanel : public OperatorPanel {
  public:
    void setStatusText(const std::string&) override {}
    void setScanEnabled(bool) override {}
    int sliderPosition() const override { return 7; }
    void showInformation(const std::string&, const std::string&) override {}
};

struct Rig {
    CriticalLock lock;
    DeviceList list{lock};
    SystemTools tools;
    QuietPanel panel;
    ThreadLauncher launcher;
    CommandContext context{launcher, tools, list, panel};
};

void measure(const char* label, const std::vector<std::string>& addresses,
             const std::function<void(CommandContext&)>& start) {
    Rig rig;
    for (const std::string& address : addresses) {
        const int row = rig.list.appendRow();
        rig.list.setCellText(row, kColumnIp, address);
        rig.list.setTickState(row, 1);
    }
    BatchInFlight::resetPeak();
    bench::ThreadPeak threads;
    const auto cpuBefore = bench::cpuTime();
    const auto begin = Clock::now();
    start(rig.context);
    rig.launcher.waitForAll(std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double cpu = std::chrono::duration<double>(bench::cpuTime() - cpuBefore).count();
    int ok = 0;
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
    // 254 phones on one range and one more on another make 255 rows.
    vondrel::test::SimProcess::Options big;
    big.first = 1;
    big.count = 254;
    big.log = false;
    big.args = {"--threads", "4", "--reboot-ms", "300"};
    vondrel::test::SimProcess fleet(big);
    vondrel::test::SimProcess::Options small = big;
    small.first = 10;
    small.count = 1;
    vondrel::test::SimProcess extra(small);
    if (!fleet.running() || !extra.running()) {
        std::fprintf(stderr, "simulator: %s %s\n", fleet.error().c_str(), extra.error().c_str());
        return 1;
    }
    std::vector<std::string> addresses;
    for (int i = 0; i < 254; ++i) {
        addresses.push_back(fleet.ip(i));
    }
    addresses.push_back(extra.ip(0));

    char folder[] = "/tmp/vondrel-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        return 1;
    }
    const std::string script = std::string(folder) + "/bench.lua";
    {
        std::ofstream out(script, std::ios::binary);
        for (int i = 0; i < 2000; ++i) {
            out << "print(\"line " << i << "\")\n";
        }
    }

    std::printf("255 ticked phones; posting alone costs 10 ms per row (2.55 s)\n");
    measure("停止脚本", addresses, [](CommandContext& c) { startStopScripts(c); });
    measure("运行脚本", addresses, [&](CommandContext& c) { startRunScripts(c, script); });
    measure("发送脚本", addresses, [&](CommandContext& c) { startUpload(c, script); });
    const char* operations[] = {
        "重启设备(Norvik3.0)", "重启设备(Vondrel)", "注销设备", "锁定屏幕", "解锁屏幕",
        "设置屏幕亮度",        "设置偏好设置"};
    for (int index : {2, 3, 4, 5, 6, 0, 1}) {
        measure(operations[index], addresses,
                [index](CommandContext& c) { startDeviceOperation(c, index); });
    }

    // The same against phones that take 300 ms to answer: now the pool bound is what limits.
    vondrel::test::SimProcess::Options slowBig = big;
    slowBig.args.insert(slowBig.args.end(), {"--fault", "all=slow:300"});
    vondrel::test::SimProcess slowFleet(slowBig);
    vondrel::test::SimProcess::Options slowSmall = slowBig;
    slowSmall.first = 10;
    slowSmall.count = 1;
    vondrel::test::SimProcess slowExtra(slowSmall);
    if (!slowFleet.running() || !slowExtra.running()) {
        return 1;
    }
    std::vector<std::string> slow;
    for (int i = 0; i < 254; ++i) {
        slow.push_back(slowFleet.ip(i));
    }
    slow.push_back(slowExtra.ip(0));
    std::printf("255 ticked phones answering after 300 ms\n");
    measure("停止脚本 (slow)", slow, [](CommandContext& c) { startStopScripts(c); });
    measure("注销设备 (slow)", slow, [](CommandContext& c) { startDeviceOperation(c, 2); });
    std::filesystem::remove_all(folder);
    return 0;
}
