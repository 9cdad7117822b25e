/*
 * Sorts the end of a command to a phone into a row outcome, and row outcomes into those worth
 * sending again. messageRowOutcome looks at the failure first and reads the body only when there
 * was none; failures it does not settle itself go on to rowOutcomeOfFailure. The functions keep no
 * state.
 */
#include "control/RowOutcome.h"

#include "control/DeviceProtocol.h"
#include "control/ReplyText.h"

namespace vondrel {

using net::RequestFailure;

bool isFailedOutcome(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::refused:
        case RowOutcome::unreachable:
        case RowOutcome::timedOut:
        case RowOutcome::tooLarge:
        case RowOutcome::badAddress:
            return true;
        default:
            return false;
    }
}

// noMessage is added here because isFailedOutcome leaves it out: a reply did come. none and
// pending give false.
bool needsRetry(RowOutcome outcome) {
    return isFailedOutcome(outcome) || outcome == RowOutcome::noMessage;
}

RowOutcome rowOutcomeOfFailure(RequestFailure failure) {
    switch (failure) {
        case RequestFailure::refused:
            return RowOutcome::refused;
        case RequestFailure::unreachable:
            return RowOutcome::unreachable;
        case RequestFailure::timedOut:
            return RowOutcome::timedOut;
        case RequestFailure::tooLarge:
            return RowOutcome::tooLarge;
        case RequestFailure::badAddress:
            return RowOutcome::badAddress;
        case RequestFailure::none:
        case RequestFailure::stopped:
        case RequestFailure::other:
            break;
    }
    return RowOutcome::none;
}

RowOutcome messageRowOutcome(const DeviceReply& reply) {
    switch (reply.failure) {
        // Settled before the body is looked at, so a stop gives none even when part of a reply is
        // there.
        case RequestFailure::stopped:
            return RowOutcome::none;
        case RequestFailure::none:
            return hasMessageMember(replyText(reply.body)) ? RowOutcome::answered
                                                           : RowOutcome::noMessage;
        case RequestFailure::other:
            // A reply that broke off (a reset, a short body): something came, but no message.
            return RowOutcome::noMessage;
        default:
            return rowOutcomeOfFailure(reply.failure);
    }
}

}  // namespace vondrel
