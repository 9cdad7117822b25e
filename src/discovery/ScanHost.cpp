#include "discovery/ScanHost.h"

#include <mutex>
#include <optional>

#include "control/DeviceInfoReply.h"
#include "control/DeviceProtocol.h"
#include "control/ReplyText.h"

namespace vondrel {

namespace {

constexpr const char* kNotRunning = "未运行脚本";
constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kFoundPrefix = "扫描到：";
}  // namespace

std::string probeUrl(const std::string& prefix, std::int32_t host) {
    return requestUrl(prefix + std::to_string(host), DeviceRequest::deviceInfo);
}

bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText) {
    const std::optional<DeviceInfo> fields = readDeviceInfo(replyText);
    if (!fields)
        return false;

    std::lock_guard guard(list.lock());
    if (list.findRow(kColumnIp, fields->address) >= 0) {
        return false;
    }
    const int row = list.appendRow();
    list.setCellText(row, kColumnIp, fields->address);
    list.setCellText(row, kColumnName, fields->name);
    list.setCellText(row, kColumnState, fields->scriptRunning ? kRunning : kNotRunning);
    panel.setStatusText(kFoundPrefix + std::to_string(list.rowCount()));
    return true;
}

void scanHost(DeviceList& list, OperatorPanel& panel, const std::string& prefix,
              std::int32_t host) {
    // A POST with no body bytes and 1-ms time-outs, which the request layer raises to its
    // floor so that phones on the network still answer in time. Only the text is kept while
    // the reply waits to be read.
    const std::string text =
        replyText(sendDeviceRequest(prefix + std::to_string(host), DeviceRequest::deviceInfo));
    listDeviceFromReply(list, panel, text);
}

}  // namespace vondrel
