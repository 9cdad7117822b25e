#include "Outcome.h"

#include "control/PhoneCommand.h"
#include "control/ReplyText.h"
#include "control/RowOutcome.h"
#include "control/ScreenshotCapture.h"

namespace vondrel {

namespace {

using net::RequestFailure;

// The tool's word for how a row's request ended, as the window judges it; nothing for a
// request the stop ended (it has no outcome of its own).
std::optional<Outcome> outcomeOfRow(RowOutcome row) {
    switch (row) {
        case RowOutcome::answered:
            return Outcome::ok;
        case RowOutcome::noMessage:
            return Outcome::empty;
        case RowOutcome::refused:
            return Outcome::refused;
        case RowOutcome::unreachable:
            return Outcome::unreachable;
        case RowOutcome::timedOut:
            return Outcome::timeout;
        case RowOutcome::tooLarge:
            return Outcome::tooLarge;
        case RowOutcome::badAddress:
            return Outcome::badAddress;
        case RowOutcome::none:
        case RowOutcome::pending:
        case RowOutcome::cancelled:
            break;
    }
    return std::nullopt;
}

// Why a request that reached the phone gave no reply.
std::string brokeOffReason(const net::FailureDetail& detail) {
    switch (detail.cause) {
        case net::FailureCause::redirectRefused:
            return detail.redirectTarget.empty()
                       ? "redirect refused"
                       : "redirect refused: it pointed to " + detail.redirectTarget;
        case net::FailureCause::tooManyRedirects:
            return "too many redirects";
        default:
            return "connection broke off";
    }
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
        case Outcome::missing:
            return "missing";
    }
    return "empty";
}

std::optional<Outcome> messageOutcome(const DeviceReply& reply) {
    return outcomeOfRow(messageRowOutcome(reply));
}

std::optional<Outcome> snapshotOutcome(const DeviceReply& reply) {
    // The failure is looked at before the body, so bytes that came ahead of a broken connection
    // are not tested as an image.
    if (reply.failure != RequestFailure::none)
        return messageOutcome(reply);
    return isPngImage(reply.body) ? Outcome::ok : Outcome::empty;
}

std::optional<Outcome> rebootOutcome(const DeviceReply& reply) {
    return outcomeOfRow(rebootRowOutcome(reply));
}

std::string outcomeReason(Outcome outcome, const DeviceReply& reply, std::int64_t elapsedMs,
                          std::size_t cap) {
    switch (outcome) {
        case Outcome::ok:
        case Outcome::planned:
            return "";
        case Outcome::empty:
            if (reply.failure == RequestFailure::other)
                return brokeOffReason(reply.detail);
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
            if (reply.detail.cause == net::FailureCause::headerBlockTooLarge)
                return "reply header block too large";
            if (reply.detail.cause == net::FailureCause::budgetSpent)
                return "no room left in the fleet's reply budget";
            return "reply over " + std::to_string(cap >> 20) + " MiB";
        case Outcome::badAddress:
            return "not a device address";
        case Outcome::stopped:
            return "stopped before the phone was done";
        case Outcome::missing:
            return "expected but not found";
    }
    return "";
}

}  // namespace vondrel
