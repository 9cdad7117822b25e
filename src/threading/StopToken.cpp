#include "threading/StopToken.h"

#include <algorithm>
#include <vector>

namespace vondrel {
namespace {

// Tokens with a thread waiting on them, so that the process-wide stop can wake them too.
std::mutex& waitersMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<StopToken*>& waiters() {
    static std::vector<StopToken*> tokens;
    return tokens;
}

}  // namespace

StopToken& StopToken::global() {
    static StopToken token;
    return token;
}

void StopToken::request() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Set under the mutex so that it cannot fall between a waiter's predicate check and its
        // sleep.
        requested_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    if (this == &global()) {
        std::lock_guard<std::mutex> listGuard(waitersMutex());
        for (StopToken* token : waiters()) {
            // Taking the waiter's mutex orders this wake-up after its predicate check.
            { std::lock_guard<std::mutex> guard(token->mutex_); }
            token->changed_.notify_all();
        }
    }
}

bool StopToken::waitFor(std::chrono::milliseconds timeout, Clock& clock) {
    return waitUntil(clock.now() + timeout, clock);
}

bool StopToken::waitUntil(Clock::TimePoint due, Clock& clock) {
    return waitUntil(due, clock, [] { return false; });
}

void StopToken::wake() {
    // Taking the mutex orders the wake-up after a waiter's look at what woke it.
    { std::lock_guard<std::mutex> guard(mutex_); }
    changed_.notify_all();
}

bool StopToken::waitUntil(Clock::TimePoint due, Clock& clock, const std::function<bool()>& woken) {
    if (this == &global()) {
        std::unique_lock<std::mutex> guard(mutex_);
        clock.waitUntil(guard, changed_, due, [&] { return requested() || woken(); });
        return requested();
    }
    {
        std::lock_guard<std::mutex> listGuard(waitersMutex());
        waiters().push_back(this);
    }
    bool stopped = false;
    {
        std::unique_lock<std::mutex> guard(mutex_);
        clock.waitUntil(guard, changed_, due,
                        [&] { return requested() || global().requested() || woken(); });
        stopped = requested() || global().requested();
    }
    std::lock_guard<std::mutex> listGuard(waitersMutex());
    auto& tokens = waiters();
    tokens.erase(std::find(tokens.begin(), tokens.end(), this));
    return stopped;
}

void StopToken::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    requested_.store(false, std::memory_order_release);
}

}  // namespace vondrel
