#pragma once

#include <cstdint>
#include <string>

#include "control/DeviceList.h"
#include "control/OperatorPanel.h"

namespace vondrel {

// The scan's pool task for one host: probes prefix + host + ":46952/deviceinfo" and, when a
// phone answers, lists it under the address it reports unless a row already holds that
// address. `prefix` is the three octets and their dots ("192.168.100."), as typed.
void scanHost(DeviceList& list, OperatorPanel& panel, const std::string& prefix, std::int32_t host);

// The probe target of one host, without scheme.
std::string probeUrl(const std::string& prefix, std::int32_t host);

// What a device-information reply adds to the list: nothing for an empty reply or one holding
// "Bad request"; otherwise a new row unless its address is listed. The reply is read outside
// the list's lock; the lookup, the append and the label happen under it, so two replies that
// report one address give one row. Answers whether a row was appended.
bool listDeviceFromReply(DeviceList& list, OperatorPanel& panel, const std::string& replyText);

}  // namespace vondrel
