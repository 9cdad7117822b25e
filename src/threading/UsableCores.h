#pragma once

namespace vondrel {

// How many CPUs this process may run on now: those it is allowed (a process pinned to two of
// sixteen has two), or all the system has where it cannot be told; at least 1. The
// implementation is chosen at build time (platform/UsableCores_*.cpp).
unsigned usableCores();

}  // namespace vondrel
