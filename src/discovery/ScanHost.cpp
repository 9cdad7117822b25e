#include "discovery/ScanHost.h"

#include <mutex>

#include "control/ReplyText.h"
#include "json/JsonDocument.h"
#include "net/HttpRequestObject.h"

namespace vondrel {

namespace {

constexpr const char* kNotRunning = "未运行脚本";
constexpr const char* kRunning = "正在运行脚本";
constexpr const char* kFoundPrefix = "扫描到：";

}  // namespace

std::string probeUrl(const std::string& prefix, std::int32_t host) {
    return prefix + std::to_string(host) + ":46952/deviceinfo";
}

bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText) {
    if (replyText.empty() || replyText.find("Bad request") != std::string::npos) {
        return false;
    }
    // Older services answer in GBK; the JSON reader wants UTF-8, and the name is shown as
    // text. The members that matter for identity are ASCII either way.
    const std::string text = replyDisplayText(replyText);

    std::lock_guard guard(list.lock());
    JsonDocument document;
    document.parse(text);
    const std::string running = document.getText("data.is_running");
    const std::string address = document.getText("data.wifi_ip");
    const std::string name = document.getText("data.devname");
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
    HttpRequestObject request;
    AccessParams params;
    params.url = probeUrl(prefix, host);
    params.body = Bytes{};  // given though empty: a POST with no body bytes
    params.timeoutMs = 1;   // the request layer raises it to its floor
    const std::string reply = replyText(request.access(params));
    listDeviceFromReply(list, panel, reply);
}

}  // namespace vondrel
