#include "threading/MessagePump.h"

#include <mutex>

namespace vondrel {

namespace {

struct PumpRegistration {
    std::mutex mutex;
    std::function<void()> pump;
    std::thread::id thread;
};

PumpRegistration& registration() {
    static PumpRegistration instance;
    return instance;
}

}  // namespace

void registerMessagePump(std::function<void()> pump, std::thread::id uiThread) {
    auto& reg = registration();
    std::lock_guard<std::mutex> guard(reg.mutex);
    reg.pump = std::move(pump);
    reg.thread = uiThread;
}

std::function<void()> messagePumpForThisThread() {
    auto& reg = registration();
    std::lock_guard<std::mutex> guard(reg.mutex);
    if (!reg.pump || reg.thread != std::this_thread::get_id()) {
        return {};
    }
    // A copy, so a pump that re-registers itself (or waits again) never meets our lock.
    return reg.pump;
}

}  // namespace vondrel
