// Console control events through SetConsoleCtrlHandler. The system runs the handler on a thread
// of its own; the handler only counts the event up on a semaphore, and the bridge's thread makes
// the call, as on POSIX. For closing the console, log-off and shutdown the system ends the
// process as soon as the handler returns, so there the handler holds on until the bridge is
// destroyed (the program has closed its window and is shutting down) or the system's grace
// period is nearly over. The semaphore and the stop event are made once and kept for the life
// of the process, so a handler still running while a bridge goes away never uses a closed
// handle.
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

constexpr DWORD kCloseGraceMs = 4500;  // the system allows five seconds

std::mutex activeMutex;
bool anyActive = false;
std::atomic<bool> taking{false};
HANDLE wakeCount = nullptr;  // made under activeMutex, never closed
HANDLE stopEvent = nullptr;  // manual reset: set while no bridge takes the interrupts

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
    if (!taking.load()) {
        return FALSE;  // the next handler, or the system's default, takes it
    }
    ReleaseSemaphore(wakeCount, 1, nullptr);
    if (ending) {
        WaitForSingleObject(stopEvent, kCloseGraceMs);
    }
    return TRUE;
}

bool makeHandles() {
    if (wakeCount == nullptr) {
        wakeCount = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    }
    if (stopEvent == nullptr) {
        stopEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    }
    return wakeCount != nullptr && stopEvent != nullptr;
}

}  // namespace

struct InterruptBridge::State {
    std::thread caller;
};

InterruptBridge::InterruptBridge(std::function<void()> onInterrupt) {
    std::lock_guard<std::mutex> lock(activeMutex);
    if (anyActive || !makeHandles()) {
        return;
    }
    // Counts a handler left after the previous bridge had stopped reading are not ours.
    while (WaitForSingleObject(wakeCount, 0) == WAIT_OBJECT_0) {
    }
    ResetEvent(stopEvent);
    state_ = std::make_unique<State>();
    state_->caller = std::thread([call = std::move(onInterrupt)] {
        const HANDLE handles[2] = {stopEvent, wakeCount};
        while (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            if (call) {
                call();
            }
        }
    });
    taking = true;
    SetConsoleCtrlHandler(onControl, TRUE);
    anyActive = true;
}

InterruptBridge::~InterruptBridge() {
    if (!state_) {
        return;
    }
    std::lock_guard<std::mutex> lock(activeMutex);
    SetConsoleCtrlHandler(onControl, FALSE);
    taking = false;
    SetEvent(stopEvent);
    state_->caller.join();
    anyActive = false;
}

bool InterruptBridge::interruptSelf() {
    // Reaches every process on this console, as the key press would.
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
}

}  // namespace vondrel
