#include "Outcome.h"

#include "control/PhoneCommand.h"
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
        case Outcome::stopped:
            return net::failureWord(RequestFailure::stopped);
        case Outcome::planned:
            return "planned";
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
    if (reply.failure == RequestFailure::stopped)
        return std::nullopt;
    if (rebootReached(reply.failure))
        return Outcome::ok;
    return failureOutcome(reply.failure);
}

std::string outcomeReason(Outcome outcome, const DeviceReply& reply, std::int64_t elapsedMs,
                          std::size_t cap) {
    switch (outcome) {
        case Outcome::ok:
        case Outcome::planned:
            return "";
        case Outcome::empty:
            if (reply.failure == RequestFailure::other)
                return "connection broke off";
            if (reply.body.empty())
                return "empty reply";
            return "reply has no message";
        case Outcome::refused:
            return "connection refused";
        case Outcome::unreachable:
            return "no route to the phone";
        case Outcome::timeout:
            return "timed out after " + std::to_string((elapsedMs + 500) / 1000) + " s";
        case Outcome::tooLarge:
            return "reply over " + std::to_string(cap >> 20) + " MiB";
        case Outcome::badAddress:
            return "not a device address";
        case Outcome::stopped:
            return "stopped before the phone was done";
    }
    return "";
}

}  // namespace vondrel
