#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/DeviceProtocol.h"
#include "control/ReplyText.h"

namespace vondrel {

// The one outcome each phone ends in, as scripts read it.
enum class Outcome {
    ok,           // a reply carrying a message, or a reboot that reached the phone
    empty,        // a reply without a message member
    refused,      // nothing listens on the phone's port
    unreachable,  // no route to the phone
    timeout,      // the phone took longer than the request allows
    tooLarge,     // the reply passed its cap
    badAddress,   // not a device address; nothing was sent
    stopped,      // cut short by Ctrl-C, SIGTERM or the run's deadline
    planned,      // a dry run: would have been sent
    missing,      // expected (--expect) but neither found by the scan nor given as a target
};

std::string_view outcomeWord(Outcome outcome);

// The outcome of a request whose reply carries a message. Nothing when the request was
// stopped (Ctrl-C): such a phone has no outcome and is not reported.
std::optional<Outcome> messageOutcome(const DeviceReply& reply);

// The outcome of a reboot: the phone drops its connections as it goes down, so anything but a
// failure to reach it at all is a reboot. Nothing when stopped.
std::optional<Outcome> rebootOutcome(const DeviceReply& reply);

// The outcome of a screenshot request: ok only for a reply that is a PNG image. Nothing when
// stopped.
std::optional<Outcome> snapshotOutcome(const DeviceReply& reply);

// Why a phone is not ok, in a few English words ("connection refused", "timed out after 30 s",
// "reply over 1 MiB", "reply has no message"); "" when it is ok. `cap` is the form's reply cap.
std::string outcomeReason(Outcome outcome, const DeviceReply& reply, std::int64_t elapsedMs,
                          std::size_t cap);

}  // namespace vondrel
