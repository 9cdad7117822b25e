#pragma once

#include <string>
#include <string_view>

namespace vondrel::net {

// Why a request produced no reply, carried up to callers as a value. The product's own callers
// still treat every failure as an empty reply; tools that must tell failures apart (the command
// line) read this.
enum class RequestFailure {
    none,         // a reply arrived (its status and body are the caller's business)
    refused,      // the peer actively refused the connection
    unreachable,  // no route, host down, or the name/address could not be used
    timedOut,     // a connect, send, receive or overall deadline ran out
    tooLarge,     // the reply passed its size cap or the process-wide reply budget
    badAddress,   // the target was not a usable device address; nothing was sent
    stopped,      // the process-wide stop or the caller's stop token ended it
    other,        // any other transport or protocol failure
};

// What is known of a failure beyond its kind, for tools that name its cause.
enum class FailureCause {
    unknown,
    headerBlockTooLarge,  // the reply's header block passed its byte or line bound
    bodyTooLarge,         // the body, as sent or decoded, passed the request's cap
    budgetSpent,          // the fleet-wide reply budget had no room left for the reply
    redirectRefused,      // a redirect pointed where the request may not follow
    tooManyRedirects,     // the request passed its count of redirects
};

struct FailureDetail {
    FailureCause cause = FailureCause::unknown;
    // For a refused redirect: where it pointed, as the phone wrote it (its first
    // kShownTargetBytes only).
    std::string redirectTarget;
    static constexpr std::size_t kShownTargetBytes = 200;
};

// A stable lower-case word for each failure, as tools print it.
constexpr std::string_view failureWord(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::none:
            return "none";
        case RequestFailure::refused:
            return "refused";
        case RequestFailure::unreachable:
            return "unreachable";
        case RequestFailure::timedOut:
            return "timeout";
        case RequestFailure::tooLarge:
            return "too-large";
        case RequestFailure::badAddress:
            return "bad-address";
        case RequestFailure::stopped:
            return "stopped";
        case RequestFailure::other:
            return "other";
    }
    return "other";
}

}  // namespace vondrel::net
