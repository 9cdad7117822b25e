// SIGINT and SIGTERM through a self-pipe: the handler only writes a byte, which is all a signal
// handler may safely do; the bridge's thread reads it and makes the call.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include "threading/InterruptBridge.h"

namespace vondrel {

namespace {

std::mutex activeMutex;
bool anyActive = false;
std::atomic<int> wakeFd{-1};

void onSignal(int) {
    const int saved = errno;
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

struct InterruptBridge::State {
    int readFd = -1;
    int writeFd = -1;
    struct sigaction previousTerm {};
    struct sigaction previousInt {};
    std::thread caller;
};

InterruptBridge::InterruptBridge(std::function<void()> onInterrupt) {
    std::lock_guard<std::mutex> lock(activeMutex);
    int fds[2];
    if (anyActive || ::pipe(fds) != 0) {
        return;
    }
    state_ = std::make_unique<State>();
    state_->readFd = fds[0];
    state_->writeFd = fds[1];
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // A full pipe must not block the handler; interrupts already queued are enough.
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    state_->caller = std::thread([fd = fds[0], call = std::move(onInterrupt)] {
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(fd, &byte, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;  // the write end was closed: the bridge is going away
            }
            if (call) {
                call();
            }
        }
    });
    wakeFd = fds[1];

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
    wakeFd = -1;
    ::close(state_->writeFd);
    state_->caller.join();
    ::close(state_->readFd);
    anyActive = false;
}

bool InterruptBridge::interruptSelf() {
    return ::kill(::getpid(), SIGINT) == 0;
}

}  // namespace vondrel
