#include "threading/ThreadPriority.h"

#include <windows.h>

namespace vondrel {

// Windows ranks threads by priority alone, and one step below normal is enough for the UI
// thread to be served first. Threads started later do not inherit it.
bool putThreadInBackground() {
    return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

std::optional<bool> threadIsInBackground() {
    const int priority = GetThreadPriority(GetCurrentThread());
    if (priority == THREAD_PRIORITY_ERROR_RETURN) {
        return std::nullopt;
    }
    return priority < THREAD_PRIORITY_NORMAL;
}

}  // namespace vondrel
