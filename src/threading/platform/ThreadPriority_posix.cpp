#include "threading/ThreadPriority.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace vondrel {

#if defined(__linux__)
namespace {

// Five steps of niceness weigh a thread at a third of a normal one: enough for the UI thread to
// win every wake-up against it, while its share of a busy CPU stays large.
constexpr int kBackgroundSteps = 5;
constexpr int kLowestPriority = 19;

// On Linux each thread has a niceness of its own, addressed by its thread id; the process id
// addresses the main thread's, which is the process's own priority.
std::optional<int> niceness(pid_t id) {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (value == -1 && errno != 0) {
        return std::nullopt;
    }
    return value;
}

struct Standing {
    int process;
    int thread;
};

// The process's niceness and the calling thread's, or nothing when either cannot be read.
std::optional<Standing> standing() {
    const std::optional<int> process = niceness(getpid());
    const std::optional<int> thread = niceness(gettid());
    if (!process || !thread) {
        return std::nullopt;
    }
    return Standing{*process, *thread};
}

}  // namespace

bool putThreadInBackground() {
    const std::optional<Standing> now = standing();
    if (!now) {
        return false;
    }
    const int wanted = std::min(kLowestPriority, now->process + kBackgroundSteps);
    if (wanted <= now->process) {
        return false;  // the whole process already runs at the lowest priority there is
    }
    return now->thread >= wanted ||
           setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), wanted) == 0;
}

std::optional<bool> threadIsInBackground() {
    const std::optional<Standing> now = standing();
    if (!now) {
        return std::nullopt;
    }
    return now->thread > now->process;
}

#else

bool putThreadInBackground() {
    return false;
}

std::optional<bool> threadIsInBackground() {
    return std::nullopt;
}

#endif

}  // namespace vondrel
