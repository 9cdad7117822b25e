// SIGINT and SIGTERM through a self-pipe: the handler only writes a byte, which is all a signal
// handler may safely do; the bridge's thread reads it and makes the call. The pipe is made once
// and kept for the life of the process, so a handler still running while a bridge goes away
// never writes to a descriptor that has been closed and handed out again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "threading/InterruptBridge.h"

namespace vondrel {

namespace {

constexpr char kInterrupt = 1;
constexpr char kStop = 0;

std::mutex activeMutex;
bool anyActive = false;
int pipeFds[2] = {-1, -1};  // made under activeMutex, never closed

void onSignal(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &kInterrupt, 1);
    errno = saved;
}

bool openPipe() {
    if (pipeFds[0] >= 0) {
        return true;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A full pipe must not block the handler; interrupts already queued are enough.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    pipeFds[0] = fds[0];
    pipeFds[1] = fds[1];
    return true;
}

// Drops bytes a handler wrote after the previous bridge had stopped reading.
void drainPipe() {
    const int flags = ::fcntl(pipeFds[0], F_GETFL);
    ::fcntl(pipeFds[0], F_SETFL, flags | O_NONBLOCK);
    char buffer[64];
    while (::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    ::fcntl(pipeFds[0], F_SETFL, flags);
}

}  // namespace

struct InterruptBridge::State {
    struct sigaction previousTerm {};
    struct sigaction previousInt {};
    std::thread caller;
};

InterruptBridge::InterruptBridge(std::function<void()> onInterrupt) {
    std::lock_guard<std::mutex> lock(activeMutex);
    if (anyActive || !openPipe()) {
        return;
    }
    drainPipe();
    state_ = std::make_unique<State>();
    state_->caller = std::thread([fd = pipeFds[0], call = std::move(onInterrupt)] {
        char byte = kStop;
        for (;;) {
            const ssize_t got = ::read(fd, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || byte == kStop) {
                return;
            }
            if (call) {
                call();
            }
        }
    });

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &state_->previousTerm);
    ::sigaction(SIGINT, &action, &state_->previousInt);
    anyActive = true;
}

InterruptBridge::~InterruptBridge() {
    if (!state_) {
        return;
    }
    std::lock_guard<std::mutex> lock(activeMutex);
    ::sigaction(SIGTERM, &state_->previousTerm, nullptr);
    ::sigaction(SIGINT, &state_->previousInt, nullptr);
    // The stop byte queues behind any interrupt already written, which is still called.
    while (::write(pipeFds[1], &kStop, 1) != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // full: the reader drains
    }
    state_->caller.join();
    anyActive = false;
}

bool InterruptBridge::interruptSelf() {
    return ::kill(::getpid(), SIGINT) == 0;
}

}  // namespace vondrel
