#pragma once

#include <string>

#include "control/CommandContext.h"

namespace vondrel {

// Starts `scanSubnet` of ip1.ip2.ip3.0-254 on a detached thread and returns at once. The octet
// texts are taken as typed, once, here. Answers false (and starts nothing) while a scan runs.
bool startScan(CommandContext& context, const std::string& ip1, const std::string& ip2,
               const std::string& ip3);
bool scanRunning();

}  // namespace vondrel
