#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace vondrel::test {

// What a command line run by the shell wrote on its standard output, and its exit status (-1
// when it did not exit, or could not be started).
struct ShellOutput {
    int status = -1;
    std::string out;
};

inline ShellOutput runShell(const std::string& line) {
    ShellOutput run;
    FILE* pipe = popen(line.c_str(), "r");
    std::array<char, 4096> buffer{};
    while (pipe != nullptr) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe);
        if (n == 0)
            break;
        run.out.append(buffer.data(), n);
    }
    const int raw = pipe != nullptr ? pclose(pipe) : -1;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

}  // namespace vondrel::test
