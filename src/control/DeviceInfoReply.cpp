#include "control/DeviceInfoReply.h"

#include <algorithm>
#include <thread>

#include "control/PhoneText.h"
#include "json/JsonDocument.h"
#include "json/KeptPaths.h"
#include "json/LenientJson.h"
#include "threading/CountingGate.h"

namespace vondrel {

namespace {

constexpr const char* kRunningPath = "data.is_running";
constexpr const char* kAddressPath = "data.wifi_ip";
constexpr const char* kNamePath = "data.devname";

// How many replies are read at once. A reading may hold several times its reply (text that is
// not UTF-8 is read as four bytes a byte) and all 255 phones may answer together; the others
// wait their turn holding only their reply, and the window keeps a processor.
std::size_t readingPlaces() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
}

}  // namespace

std::optional<DeviceInfo> readDeviceInfo(const std::string& replyText) {
    if (replyText.empty() || replyText.find("Bad request") != std::string::npos)
        return std::nullopt;
    static CountingGate gate(readingPlaces());
    static const json::KeptPaths kFields =
        json::KeptPaths::scalars({kRunningPath, kAddressPath, kNamePath});
    CountingGate::Pass pass(gate);
    // Read leniently and byte for byte: each field is bounded and only then converted from GBK
    // where it is not UTF-8, so no conversion ever sees more than a cell's worth. Of the reply
    // the document keeps only the three fields, however much else it holds.
    JsonDocument document;
    document.parseKeeping(json::strictFromLenient(replyText), kFields);
    auto field = [&document](const char* path) {
        return json::restoreForeignBytes(document.getText(path));
    };
    DeviceInfo info;
    info.scriptRunning = field(kRunningPath) != "0";
    info.address = phoneCellText(field(kAddressPath));
    info.name = phoneCellText(field(kNamePath));
    return info;
}

}  // namespace vondrel
