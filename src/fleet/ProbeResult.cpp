#include "fleet/ProbeResult.h"

#include <optional>

#include "control/DeviceInfoReply.h"
#include "control/ReplyText.h"

namespace vondrel {

std::string_view probeOutcomeWord(ProbeOutcome outcome) {
    switch (outcome) {
        case ProbeOutcome::answered:
            return "answered";
        case ProbeOutcome::refused:
            return "refused";
        case ProbeOutcome::unreachable:
            return "unreachable";
        case ProbeOutcome::timeout:
            return "timeout";
        case ProbeOutcome::badReply:
            return "bad-reply";
    }
    return "bad-reply";
}

namespace {

ProbeResult failed(const std::string& address, ProbeOutcome outcome, std::string reason) {
    ProbeResult result;
    result.address = address;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

ProbeResult probeResultOf(const std::string& probedAddress, const DeviceReply& reply) {
    using net::RequestFailure;
    switch (reply.failure) {
        case RequestFailure::none:
            break;
        case RequestFailure::refused:
            return failed(probedAddress, ProbeOutcome::refused, "connection refused");
        case RequestFailure::unreachable:
            return failed(probedAddress, ProbeOutcome::unreachable, "no route to the phone");
        case RequestFailure::badAddress:
            return failed(probedAddress, ProbeOutcome::unreachable, "not a device address");
        case RequestFailure::timedOut:
            return failed(probedAddress, ProbeOutcome::timeout, "no reply in time");
        case RequestFailure::stopped:
            return failed(probedAddress, ProbeOutcome::timeout, "stopped");
        case RequestFailure::tooLarge:
            return failed(probedAddress, ProbeOutcome::badReply, "reply too large");
        case RequestFailure::other:
            return failed(probedAddress, ProbeOutcome::badReply, "broken reply");
    }
    const std::optional<DeviceInfo> info = readDeviceInfo(replyText(reply.body));
    if (!info || info->address.empty())
        return failed(probedAddress, ProbeOutcome::badReply, "reply is not device information");
    ProbeResult result;
    result.address = info->address;
    result.outcome = ProbeOutcome::answered;
    result.name = info->name;
    result.scriptRunning = info->scriptRunning;
    return result;
}

}  // namespace vondrel
