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

// An empty reply, or one holding "Bad request", is no device's.
bool isDeviceReply(const std::string& replyText) {
    return !replyText.empty() && replyText.find("Bad request") == std::string::npos;
}

// A listed phone that answered shows what it said now, not what it said when it was listed;
// cells are rewritten only when they change, so a quiet rescan costs the view nothing.
void refreshListedRow(DeviceList& list, int row, const char* state) {
    if (list.cellText(row, kColumnState) != state) {
        list.setCellText(row, kColumnState, state);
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
                         std::string* reported) {
    if (!isDeviceReply(replyText)) {
        return false;
    }
    const DeviceFields fields = readFields(replyText);
    if (reported != nullptr) {
        *reported = fields.address;
    }
    const char* state = fields.running == "0" ? kNotRunning : kRunning;

    std::lock_guard guard(list.lock());
    if (const int listed = list.findRow(kColumnIp, fields.address); listed >= 0) {
        refreshListedRow(list, listed, state);
        return false;
    }
    const int row = list.appendRow();
    list.setCellText(row, kColumnIp, fields.address);
    list.setCellText(row, kColumnName, fields.name);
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
    if (!isDeviceReply(text)) {
        return std::nullopt;
    }
    std::string reported;
    listDeviceFromReply(list, panel, text, &reported);
    return reported;
}

}  // namespace vondrel
