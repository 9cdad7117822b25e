#include "discovery/SubnetScan.h"

#include <atomic>
#include <mutex>

#include "discovery/ScanFanOut.h"
#include "discovery/ScanHost.h"

namespace vondrel {

namespace {

// The flag and the button state change together, so a scan that ends while the next one
// starts can never leave 按钮1 enabled during a scan.
std::mutex scanStateMutex;
std::atomic<bool> scanActive{false};

void scanSubnet(CommandContext context, const std::string& prefix) {
    // The pool lives only for this scan, so a batch started meanwhile keeps its own counts.
    runScanFanOut(context.tools, {prefix}, [&context](const std::string& p, std::int32_t host) {
        scanHost(context.list, context.panel, p, host);
    });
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
