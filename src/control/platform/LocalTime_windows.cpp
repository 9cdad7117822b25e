/*
 * Splits a time into local calendar fields through localtime_s, result first.
 */
#include "control/LocalTime.h"

namespace vondrel {

std::tm localTimeOf(std::time_t seconds) {
    std::tm fields{};
    localtime_s(&fields, &seconds);
    return fields;
}

}  // namespace vondrel
