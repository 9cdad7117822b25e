/*
 * Splits a time into local calendar fields through the reentrant localtime_r.
 */
#include "control/LocalTime.h"

namespace vondrel {

std::tm localTimeOf(std::time_t seconds) {
    std::tm fields{};
    localtime_r(&seconds, &fields);
    return fields;
}

}  // namespace vondrel
