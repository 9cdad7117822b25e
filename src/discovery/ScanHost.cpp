#include "discovery/ScanHost.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "control/DeviceProtocol.h"
#include "control/PhoneText.h"
#include "control/ReplyText.h"
#include "json/JsonDocument.h"
#include "json/KeptPaths.h"
#include "json/LenientJson.h"
#include "threading/CountingGate.h"

namespace vondrel {

namespace {

constexpr const char* kNotRunning = "未运行脚本";
constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kFoundPrefix = "扫描到：";
constexpr const char* kRunningPath = "data.is_running";
constexpr const char* kAddressPath = "data.wifi_ip";
constexpr const char* kNamePath = "data.devname";

struct DeviceFields {
    std::string running;
    std::string address;  // bounded, as the list shows it
    std::string name;     // bounded, as the list shows it
};

// How many replies are read at once. A reading may hold several times its reply (text that is
// not UTF-8 is read as four bytes a byte) and all 255 phones may answer together; the others
// wait their turn holding only their reply, and the window keeps a processor.
std::size_t readingPlaces() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

// Read leniently and byte for byte: each field is bounded and only then converted from GBK
// where it is not UTF-8, so no conversion ever sees more than a cell's worth. The reading is
// the task's own and takes the list's lock for none of its time; of the reply the document
// keeps only the three fields, however much else it holds.
DeviceFields readFields(const std::string& replyText) {
    static CountingGate gate(readingPlaces());
    static const json::KeptPaths kFields{kRunningPath, kAddressPath, kNamePath};
    CountingGate::Pass pass(gate);
    JsonDocument document;
    document.parseKeeping(json::strictFromLenient(replyText), kFields);
    auto field = [&document](const char* path) {
        return json::restoreForeignBytes(document.getText(path));
    };
    return {field(kRunningPath), phoneCellText(field(kAddressPath)),
            phoneCellText(field(kNamePath))};
}

}  // namespace

std::string probeUrl(const std::string& prefix, std::int32_t host) {
    return requestUrl(prefix + std::to_string(host), DeviceRequest::deviceInfo);
}

bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText) {
    if (replyText.empty() || replyText.find("Bad request") != std::string::npos) {
        return false;
    }
    const DeviceFields fields = readFields(replyText);

    std::lock_guard guard(list.lock());
    if (list.findRow(kColumnIp, fields.address) >= 0) {
        return false;
    }
    const int row = list.appendRow();
    list.setCellText(row, kColumnIp, fields.address);
    list.setCellText(row, kColumnName, fields.name);
    list.setCellText(row, kColumnState, fields.running == "0" ? kNotRunning : kRunning);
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
