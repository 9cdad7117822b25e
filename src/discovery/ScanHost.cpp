#include "discovery/ScanHost.h"

#include <mutex>
#include <optional>

#include "control/DeviceInfoReply.h"
#include "control/DeviceProtocol.h"
#include "control/DeviceStateText.h"
#include "control/ReplyText.h"

namespace vondrel {

namespace {

constexpr const char* kFoundPrefix = "扫描到：";

// A listed phone that answered shows what it said now, not what it said when it was listed;
// cells are rewritten only when they change, so a quiet rescan costs the view nothing. The name
// is the operator's once listed; only a row listed before its phone answered (an expected
// phone) takes the name the phone reports.
void refreshListedRow(DeviceList& list, int row, const DeviceInfo& info, const char* state) {
    if (list.cellText(row, kColumnState) != state) {
        list.setCellText(row, kColumnState, state);
    }
    if (list.cellText(row, kColumnName).empty() && !info.name.empty()) {
        list.setCellText(row, kColumnName, info.name);
    }
    const RowHealthState health = list.rowHealth(row).state;
    if (health == RowHealthState::offline || health == RowHealthState::missing) {
        list.setRowHealthByAddress(list.cellText(row, kColumnIp),
                                   {RowHealthState::online, Clock::system().now()});
    }
}

}  // namespace

std::string probeUrl(const std::string& prefix, std::int32_t host) {
    return requestUrl(prefix + std::to_string(host), DeviceRequest::deviceInfo);
}

bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText,
                         std::optional<std::string>* reported) {
    const std::optional<DeviceInfo> fields = readDeviceInfo(replyText);
    if (!fields)
        return false;
    if (reported != nullptr) {
        *reported = fields->address;
    }
    const char* state = deviceStateText(fields->scriptRunning);

    std::lock_guard guard(list.lock());
    if (const int listed = list.findRow(kColumnIp, fields->address); listed >= 0) {
        refreshListedRow(list, listed, *fields, state);
        return false;
    }
    const int row = list.appendRow();
    list.setCellText(row, kColumnIp, fields->address);
    list.setCellText(row, kColumnName, fields->name);
    list.setCellText(row, kColumnState, state);
    panel.setStatusText(kFoundPrefix + std::to_string(list.rowCount()));
    return true;
}

std::optional<std::string> scanHost(DeviceList& list, OperatorPanel& panel,
                                    const std::string& prefix, std::int32_t host) {
    // A POST with no body bytes and 1-ms time-outs, which the request layer raises to its
    // floor so that phones on the network still answer in time. Only the text is kept while
    // the reply waits to be read.
    const std::string text =
        replyText(sendDeviceRequest(prefix + std::to_string(host), DeviceRequest::deviceInfo));
    std::optional<std::string> reported;
    listDeviceFromReply(list, panel, text, &reported);
    return reported;
}

}  // namespace vondrel
