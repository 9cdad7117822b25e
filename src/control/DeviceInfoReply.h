#pragma once

#include <optional>
#include <string>

namespace vondrel {

// What a phone's device-information reply says about it, as typed values. `address` and
// `name` are bounded and readable as UTF-8, as the device list shows them; `address` is the
// text the phone reported, not yet checked to be an address. A script runs unless the phone
// reports is_running as "0" (a JSON false reads so): true, a number, or no member at all all
// mean one runs.
struct DeviceInfo {
    std::string address;
    std::string name;
    bool scriptRunning = true;
};

// Nothing for a reply that is no device information at all (empty, or holding "Bad request"
// anywhere); else the three members, each "" when the reply does not carry it. The reading is
// lenient, bounded and keeps nothing else of the reply; a few replies are read at once, the
// others wait their turn.
std::optional<DeviceInfo> readDeviceInfo(const std::string& replyText);

}  // namespace vondrel
