#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vondrel::test {

// The plumbing of tests that run a program of ours in a child process and watch what it prints.

// Starts args[0] with `args`, its standard output on a pipe. Answers the pid and puts the pipe's
// read end in *stdoutFd; answers -1 (and *stdoutFd -1) when the program could not be started.
pid_t spawnWithStdoutPipe(std::vector<std::string> args, int* stdoutFd);

enum class ReadOutcome { data, timedOut, closed };

// Waits for output on `fd` until `deadline` and appends one read's worth of it to `seen`.
ReadOutcome readSomeBefore(int fd, std::chrono::steady_clock::time_point deadline,
                           std::string& seen);

// Waits up to `timeout` for the child to end: 0 with *status set once it has (or when it was
// already reaped), -1 while it still runs.
int waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status);

}  // namespace vondrel::test
