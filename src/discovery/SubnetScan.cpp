#include "discovery/SubnetScan.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "discovery/ScanFanOut.h"
#include "discovery/ScanHost.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

// The flag and the button state change together, so a scan that ends while the next one
// starts can never leave 按钮1 enabled during a scan.
std::mutex scanStateMutex;
std::atomic<bool> scanActive{false};

// A listed phone of the scanned subnet that did not answer is shown offline, from the first
// scan it missed on. Phones of other subnets were not asked and keep what they show.
void markUnanswered(DeviceList& list, const std::string& prefix,
                    const std::set<std::string>& answered) {
    const Clock::TimePoint now = Clock::system().now();
    std::lock_guard guard(list.lock());
    for (int row = 0; row < list.rowCount(); ++row) {
        const std::string address = list.cellText(row, kColumnIp);
        if (address.compare(0, prefix.size(), prefix) != 0 || answered.count(address) != 0)
            continue;
        // A phone an inventory expects and that never answered stays missing, not offline.
        const RowHealthState health = list.rowHealth(row).state;
        if (health != RowHealthState::offline && health != RowHealthState::missing)
            list.setRowHealthByAddress(address, {RowHealthState::offline, now});
    }
}

void scanSubnet(CommandContext context, const std::string& prefix) {
    std::mutex answeredMutex;
    std::set<std::string> answered;
    // The pool lives only for this scan, so a batch started meanwhile keeps its own counts.
    runScanFanOut(context.tools, {prefix}, [&](const std::string& p, std::int32_t host) {
        if (auto reported = scanHost(context.list, context.panel, p, host)) {
            std::lock_guard guard(answeredMutex);
            answered.insert(std::move(*reported));
        }
    });
    if (!StopToken::global().requested()) {
        markUnanswered(context.list, prefix, answered);
    }
    std::lock_guard guard(scanStateMutex);
    scanActive.store(false);
    context.panel.setScanEnabled(true);
}

}  // namespace

bool startScan(CommandContext& context, const std::string& ip1, const std::string& ip2,
               const std::string& ip3) {
    {
        std::lock_guard guard(scanStateMutex);
        if (scanActive.load()) {
            return false;
        }
        scanActive.store(true);
        context.panel.setScanEnabled(false);
    }
    // Read once here: editing the boxes during the scan does not move it to another subnet.
    std::string prefix = ip1 + "." + ip2 + "." + ip3 + ".";
    CommandContext copy = context;
    const auto handle = context.launcher.start(
        [copy, prefix = std::move(prefix)](std::int32_t) { scanSubnet(copy, prefix); });
    if (handle == 0) {
        std::lock_guard guard(scanStateMutex);
        scanActive.store(false);
        context.panel.setScanEnabled(true);
        return false;
    }
    context.launcher.close(handle);
    return true;
}

bool scanRunning() {
    return scanActive.load();
}

}  // namespace vondrel
