/*
 * Turns the limits of one request into yes-or-no answers about whether it has run too long. A
 * deadline is fixed from the start time, then each look passes the current time and progress
 * through the deadline, send and receive checks in that order. State carries over between looks,
 * so one object serves one exchange and its looks must come in time order.
 */
#include "net/ExchangeTimeouts.h"

#include <algorithm>

namespace vondrel::net {

std::optional<Clock::time_point> overallDeadline(const ExchangeLimits& limits,
                                                 Clock::time_point start) {
    if (limits.overallMs > 0) {
        return start + std::chrono::milliseconds(limits.overallMs);
    }
    if (limits.connectMs <= 0 || limits.sendMs <= 0 || limits.receiveMs <= 0) {
        return std::nullopt;
    }
    // Widening the first term makes the sum 64-bit, so three large limits cannot overflow. The
    // defaults give 60000 + 30000 + 30000 = 120000 ms.
    const auto total = std::chrono::milliseconds(static_cast<std::int64_t>(limits.connectMs) +
                                                 limits.sendMs + limits.receiveMs);
    return start + total;
}

ExchangeTimeouts::ExchangeTimeouts(const ExchangeLimits& limits, std::size_t uploadSize,
                                   std::optional<Clock::time_point> deadline)
    : limits_(limits), uploadSize_(uploadSize), deadline_(deadline) {}

bool ExchangeTimeouts::expired(Clock::time_point now, const TransferProgress& progress) {
    if (deadline_ && now >= *deadline_) {
        return true;
    }
    if (!progress.connected) {
        return false;
    }
    if (!sendTracking_) {
        sendTracking_ = true;
        lastSendProgress_ = progress.connectedAt;
    }
    // The send check goes first because it records when the upload finished, and the receive check
    // stays idle until that is set.
    return sendExpired(now, progress) || receiveExpired(now, progress);
}

bool ExchangeTimeouts::sendExpired(Clock::time_point now, const TransferProgress& progress) {
    if (sendDoneAt_) {
        return false;
    }
    if (progress.uploaded != lastUploaded_) {
        lastUploaded_ = progress.uploaded;
        lastSendProgress_ = now;
    }
    // An upload size of 0 passes here on the first look after connecting. Bytes received so far
    // become the baseline, so they don't count towards the first window.
    if (progress.uploaded >= uploadSize_) {
        sendDoneAt_ = now;
        windowStart_ = now;
        windowBytes_ = progress.received;
        return false;
    }
    return limits_.sendMs > 0 &&
           now - lastSendProgress_ > std::chrono::milliseconds(limits_.sendMs);
}

bool ExchangeTimeouts::receiveExpired(Clock::time_point now, const TransferProgress& progress) {
    if (!sendDoneAt_ || limits_.receiveMs <= 0) {
        return false;
    }
    const auto limit = std::chrono::milliseconds(limits_.receiveMs);
    // A reply that began before the upload ended must not shorten the idle time, so the later
    // moment counts.
    const Clock::time_point lastActivity = std::max(*sendDoneAt_, progress.lastReceive);
    if (now - lastActivity > limit) {
        return true;
    }
    if (now - windowStart_ >= limit) {
        // With 30000 ms this asks for 256 * 30000 / 1000 = 7680 bytes per window. Limits under 4
        // ms would round down to 0, hence the floor of 1.
        const std::size_t needed = std::max<std::size_t>(
            1, kMinReplyBytesPerSecond * static_cast<std::size_t>(limits_.receiveMs) / 1000);
        if (progress.received - windowBytes_ < needed) {
            return true;
        }
        windowStart_ = now;
        windowBytes_ = progress.received;
    }
    return false;
}

}  // namespace vondrel::net
