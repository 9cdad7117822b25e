#include "StopAwareInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "threading/StopToken.h"

namespace vondrel {

namespace {

// How long one wait for input lasts before the stop is looked at again.
constexpr int kStopLookMs = 50;

}  // namespace

StopAwareInput::int_type StopAwareInput::underflow() {
    while (!StopToken::global().requested()) {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, kStopLookMs);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        const ssize_t got = polled < 0 ? -1 : read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(buffer_[0]);
    }
    return traits_type::eof();
}

}  // namespace vondrel
