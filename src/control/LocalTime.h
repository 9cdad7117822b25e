#pragma once

#include <ctime>

namespace vondrel {

// The calendar fields of `seconds` in the machine's local time zone, read in a way that is safe
// on every thread (the C library's localtime shares one buffer). The implementation is chosen
// at build time (platform/LocalTime_*.cpp).
std::tm localTimeOf(std::time_t seconds);

}  // namespace vondrel
