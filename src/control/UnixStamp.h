#pragma once

#include <optional>
#include <string>

namespace vondrel {

// A local calendar time, split into its fields (month and day 1-based).
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    // The current local time, to the millisecond.
    static LocalDateTime now();
};

// The screenshot stamp: whole seconds from 1970-01-01 08:00:00 (no time-zone correction, so it
// is Unix time only on a UTC+8 machine) followed by the three-digit milliseconds field.
// secondsOnly keeps the first 10 characters of the seconds; padTo10 left-pads them with "0".
std::string unixStampText(std::optional<LocalDateTime> time = std::nullopt,
                          bool secondsOnly = false, bool padTo10 = false);

}  // namespace vondrel
