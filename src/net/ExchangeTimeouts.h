#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vondrel::net {

using Clock = std::chrono::steady_clock;

// Limits of one request, in milliseconds; 0 or less means unlimited. `send` and `receive` are
// idle limits: the send limit runs while the request body goes out, the receive limit only
// after the whole request has been sent.
struct ExchangeLimits {
    std::int32_t connectMs = 60000;
    std::int32_t sendMs = 30000;
    std::int32_t receiveMs = 30000;
    // When above 0, the whole request's deadline in place of the sum of the three.
    std::int32_t overallMs = 0;
};

// A reply slower than this, over a whole receive-limit window, counts as stalled: a body that
// trickles forever is cut like a silent one.
inline constexpr std::size_t kMinReplyBytesPerSecond = 256;

// The latest moment a request started at `start` may still run: the sum of its connect, send
// and receive limits, so that a peer feeding bytes just fast enough to pass every idle limit
// still holds a worker no longer. None when any of the three is unlimited.
std::optional<Clock::time_point> overallDeadline(const ExchangeLimits& limits,
                                                 Clock::time_point start);

// Where one exchange stands, as the poll loop sees it.
struct TransferProgress {
    bool connected = false;
    Clock::time_point connectedAt{};
    std::size_t uploaded = 0;
    std::size_t received = 0;  // header and body bytes so far
    Clock::time_point lastReceive{};
};

// The time-out rules of one exchange (the connect limit is the library's own): the idle send
// limit, the idle receive limit, the minimum reply rate and the overall deadline. Fed the
// progress at each look; pure, so the rules can be checked without a clock running.
class ExchangeTimeouts {
  public:
    ExchangeTimeouts(const ExchangeLimits& limits, std::size_t uploadSize,
                     std::optional<Clock::time_point> deadline);

    // Whether a limit has run out at `now`.
    bool expired(Clock::time_point now, const TransferProgress& progress);

  private:
    bool sendExpired(Clock::time_point now, const TransferProgress& progress);
    bool receiveExpired(Clock::time_point now, const TransferProgress& progress);

    ExchangeLimits limits_;
    std::size_t uploadSize_;
    std::optional<Clock::time_point> deadline_;
    bool sendTracking_ = false;
    std::optional<Clock::time_point> sendDoneAt_;
    Clock::time_point lastSendProgress_{};
    std::optional<std::size_t> lastUploaded_;
    Clock::time_point windowStart_{};
    std::size_t windowBytes_ = 0;
};

}  // namespace vondrel::net
