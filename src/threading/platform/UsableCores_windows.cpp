#include "threading/UsableCores.h"

#include <algorithm>
#include <thread>

namespace vondrel {

// The process's affinity mask covers only one processor group of 64; the count of all the
// system's CPUs is the better answer there.
unsigned usableCores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vondrel
