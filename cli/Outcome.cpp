#include "Outcome.h"

#include "control/ReplyText.h"
#include "control/ScreenshotCapture.h"

namespace vondrel {

namespace {

using net::RequestFailure;

// The failures every kind of request reports as they are; nothing for a stop.
std::optional<Outcome> failureOutcome(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::refused:
            return Outcome::refused;
        case RequestFailure::unreachable:
            return Outcome::unreachable;
        case RequestFailure::timedOut:
            return Outcome::timeout;
        case RequestFailure::tooLarge:
            return Outcome::tooLarge;
        case RequestFailure::badAddress:
            return Outcome::badAddress;
        case RequestFailure::none:
        case RequestFailure::stopped:
        case RequestFailure::other:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::string_view outcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::ok:
            return "ok";
        case Outcome::empty:
            return "empty";
        case Outcome::refused:
            return net::failureWord(RequestFailure::refused);
        case Outcome::unreachable:
            return net::failureWord(RequestFailure::unreachable);
        case Outcome::timeout:
            return net::failureWord(RequestFailure::timedOut);
        case Outcome::tooLarge:
            return net::failureWord(RequestFailure::tooLarge);
        case Outcome::badAddress:
            return net::failureWord(RequestFailure::badAddress);
    }
    return "empty";
}

std::optional<Outcome> messageOutcome(const DeviceReply& reply) {
    if (reply.failure == RequestFailure::stopped)
        return std::nullopt;
    if (reply.failure == RequestFailure::none)
        return hasMessageMember(replyText(reply.body)) ? Outcome::ok : Outcome::empty;
    if (const auto outcome = failureOutcome(reply.failure))
        return outcome;
    // A reply that broke off (a reset, a short body): something came, but no message.
    return Outcome::empty;
}

std::optional<Outcome> snapshotOutcome(const DeviceReply& reply) {
    if (reply.failure != RequestFailure::none)
        return messageOutcome(reply);
    return isPngImage(reply.body) ? Outcome::ok : Outcome::empty;
}

std::optional<Outcome> rebootOutcome(const DeviceReply& reply) {
    switch (reply.failure) {
        case RequestFailure::stopped:
            return std::nullopt;
        case RequestFailure::refused:
        case RequestFailure::unreachable:
        case RequestFailure::badAddress:
            return failureOutcome(reply.failure);
        default:
            return Outcome::ok;
    }
}

}  // namespace vondrel
