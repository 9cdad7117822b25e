#pragma once

#include <string>
#include <string_view>

#include "control/DeviceProtocol.h"

namespace vondrel {

// How one device-information probe of a phone ended. Every failure counts alike toward
// offline; they are told apart only for the operator.
enum class ProbeOutcome {
    answered,     // a reply that is device information
    refused,      // nothing listens on the phone's port
    unreachable,  // no route to the phone (or no device address at all)
    timeout,      // no reply within the probe's wait
    badReply,     // a reply, but not device information (an error page, garbage, too large)
};

// "answered", "refused", "unreachable", "timeout", "bad-reply".
std::string_view probeOutcomeWord(ProbeOutcome outcome);

// One probe as the fleet model takes it. `address` is the phone's: for an answer the address
// it reported (as it reported it; the model makes it canonical), for a failure the address
// that was probed. `name` and `scriptRunning` mean something only for an answer. `reason` is
// a few English words on why it failed, "" for an answer.
struct ProbeResult {
    std::string address;
    ProbeOutcome outcome = ProbeOutcome::timeout;
    std::string reason;
    std::string name;
    bool scriptRunning = false;
};

// Reads the reply of a device-information request sent to `probedAddress` as the scan does.
// A reply that tells no address of its own stands under the probed one.
ProbeResult probeResultOf(const std::string& probedAddress, const DeviceReply& reply);

}  // namespace vondrel
