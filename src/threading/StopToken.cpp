#include "threading/StopToken.h"

namespace vondrel {

StopToken& StopToken::global() {
    static StopToken token;
    return token;
}

void StopToken::request() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        requested_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
}

bool StopToken::waitFor(std::chrono::milliseconds timeout, Clock& clock) {
    std::unique_lock<std::mutex> guard(mutex_);
    return clock.waitFor(guard, changed_, timeout, [this] { return requested(); });
}

void StopToken::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    requested_.store(false, std::memory_order_release);
}

}  // namespace vondrel
