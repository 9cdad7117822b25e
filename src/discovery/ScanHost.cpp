#include "discovery/ScanHost.h"

#include <mutex>

#include "control/DeviceProtocol.h"
#include "control/PhoneText.h"
#include "control/ReplyText.h"
#include "json/JsonDocument.h"
#include "json/KeptPaths.h"
#include "json/LenientJson.h"

namespace vondrel {

namespace {

constexpr const char* kNotRunning = "未运行脚本";
constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kFoundPrefix = "扫描到：";
constexpr const char* kRunningPath = "data.is_running";
constexpr const char* kAddressPath = "data.wifi_ip";
constexpr const char* kNamePath = "data.devname";

}  // namespace

std::string probeUrl(const std::string& prefix, std::int32_t host) {
    return requestUrl(prefix + std::to_string(host), DeviceRequest::deviceInfo);
}

bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText) {
    if (replyText.empty() || replyText.find("Bad request") != std::string::npos) {
        return false;
    }
    // Read leniently and byte for byte: each field is bounded and only then converted from
    // GBK where it is not UTF-8, so no conversion ever sees more than a cell's worth. The
    // reading is the task's own and takes the list's lock for none of its time; of the reply
    // the document keeps only the three fields, however much else it holds.
    static const json::KeptPaths kFields{kRunningPath, kAddressPath, kNamePath};
    JsonDocument document;
    document.parseKeeping(json::strictFromLenient(replyText), kFields);
    auto field = [&document](const char* path) {
        return json::restoreForeignBytes(document.getText(path));
    };
    const std::string running = field(kRunningPath);
    const std::string address = phoneCellText(field(kAddressPath));
    const std::string name = phoneCellText(field(kNamePath));

    std::lock_guard guard(list.lock());
    if (list.findRow(kColumnIp, address) >= 0) {
        return false;
    }
    const int row = list.appendRow();
    list.setCellText(row, kColumnIp, address);
    list.setCellText(row, kColumnName, name);
    list.setCellText(row, kColumnState, running == "0" ? kNotRunning : kRunning);
    panel.setStatusText(kFoundPrefix + std::to_string(list.rowCount()));
    return true;
}

void scanHost(DeviceList& list, OperatorPanel& panel, const std::string& prefix,
              std::int32_t host) {
    // A POST with no body bytes and 1-ms time-outs, which the request layer raises to its
    // floor so that phones on the network still answer in time.
    const Bytes reply = sendDeviceRequest(prefix + std::to_string(host), DeviceRequest::deviceInfo);
    listDeviceFromReply(list, panel, replyText(reply));
}

}  // namespace vondrel
