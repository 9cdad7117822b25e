// Console control events through SetConsoleCtrlHandler. The system runs the handler on a thread
// of its own; the handler only counts the event up on a semaphore, and the bridge's thread makes
// the call, as on POSIX. For closing the console, log-off and shutdown the system ends the
// process as soon as the handler returns, so there the handler holds on until the bridge is
// destroyed (the program has closed its window and is shutting down) or the system's grace
// period is nearly over.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

#include "threading/InterruptBridge.h"

namespace vondrel {

namespace {

std::mutex activeMutex;
bool anyActive = false;
std::atomic<HANDLE> wakeCount{nullptr};
std::atomic<HANDLE> stopEvent{nullptr};
constexpr DWORD kCloseGraceMs = 4500;  // the system allows five seconds

BOOL WINAPI onControl(DWORD event) {
    bool ending = false;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            ending = true;
            break;
        default:
            return FALSE;
    }
    const HANDLE wake = wakeCount.load();
    const HANDLE stop = stopEvent.load();
    if (wake == nullptr || stop == nullptr) {
        return FALSE;  // the next handler, or the system's default, takes it
    }
    ReleaseSemaphore(wake, 1, nullptr);
    if (ending) {
        WaitForSingleObject(stop, kCloseGraceMs);
    }
    return TRUE;
}

}  // namespace

struct InterruptBridge::State {
    HANDLE wake = nullptr;
    HANDLE stop = nullptr;
    std::thread caller;
};

InterruptBridge::InterruptBridge(std::function<void()> onInterrupt) {
    std::lock_guard<std::mutex> lock(activeMutex);
    if (anyActive) {
        return;
    }
    const HANDLE wake = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr || stop == nullptr) {
        if (wake != nullptr) {
            CloseHandle(wake);
        }
        if (stop != nullptr) {
            CloseHandle(stop);
        }
        return;
    }
    state_ = std::make_unique<State>();
    state_->wake = wake;
    state_->stop = stop;
    state_->caller = std::thread([wake, stop, call = std::move(onInterrupt)] {
        const HANDLE handles[2] = {stop, wake};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            if (call) {
                call();
            }
        }
    });
    wakeCount = wake;
    stopEvent = stop;
    SetConsoleCtrlHandler(onControl, TRUE);
    anyActive = true;
}

InterruptBridge::~InterruptBridge() {
    if (!state_) {
        return;
    }
    std::lock_guard<std::mutex> lock(activeMutex);
    SetConsoleCtrlHandler(onControl, FALSE);
    wakeCount = nullptr;
    stopEvent = nullptr;
    SetEvent(state_->stop);
    state_->caller.join();
    CloseHandle(state_->wake);
    CloseHandle(state_->stop);
    anyActive = false;
}

bool InterruptBridge::interruptSelf() {
    // Reaches every process on this console, as the key press would.
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
}

}  // namespace vondrel
