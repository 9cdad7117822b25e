#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/DeviceList.h"
#include "control/OperatorPanel.h"

namespace vondrel {

// The scan's pool task for one host: probes prefix + host + ":46952/deviceinfo" and, when a
// phone answers, lists it under the address it reports unless a row already holds that
// address. `prefix` is the three octets and their dots ("192.168.100."), as typed.
// Answers the address the phone reported, or nothing when no phone answered.
std::optional<std::string> scanHost(DeviceList& list, OperatorPanel& panel,
                                    const std::string& prefix, std::int32_t host);

// The probe target of one host, without scheme.
std::string probeUrl(const std::string& prefix, std::int32_t host);

// What a device-information reply does to the list: nothing for an empty reply or one holding
// "Bad request"; otherwise a new row, or, when its address is listed, that row's 设备状态
// becomes what the reply says and an offline or missing mark goes (name, ticks and 操作日志
// stay). The reply is read outside the list's lock; the lookup, the append and the label
// happen under it, so two replies that report one address give one row. Answers whether a
// row was appended; `reported`, when given, receives the address a phone reported (untouched
// for a reply that is no device's).
bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText,
                         std::optional<std::string>* reported = nullptr);

}  // namespace vondrel
