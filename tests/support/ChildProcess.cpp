/*
 * Starts a program with its standard output on a pipe, reads that pipe against a deadline, and
 * reaps the child within a time limit. A caller spawns first, then hands the returned descriptor
 * to the reader and the pid to the waiter. It owns both: nothing here closes the read end after a
 * successful start, or kills a child that outlasts its wait.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace vondrel::test {

pid_t spawnWithStdoutPipe(std::vector<std::string> args, int* stdoutFd) {
    *stdoutFd = -1;
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 action below gives it a copy
    // on standard output without that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, read would never report end of file after the child
    // exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *stdoutFd = fds[0];
    return pid;
}

ReadOutcome readSomeBefore(int fd, std::chrono::steady_clock::time_point deadline,
                           std::string& seen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
        return ReadOutcome::timedOut;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return ReadOutcome::closed;
    }
    seen.append(buffer, std::size_t(n));
    return ReadOutcome::data;
}

int waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || r < 0) {
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vondrel::test
