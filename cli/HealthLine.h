#pragma once

#include <string>

#include "CliCommand.h"
#include "fleet/PhoneRecord.h"

namespace vondrel {

// One line of the watch: a phone whose health changed, as it now stands. `since` is the time
// the health began, in UTC to the second ("2027-01-04T21:40:55Z"); `reason` is why its last
// probe failed ("" when it answered); `running` whether its last answer said a script runs.
struct HealthLine {
    std::string address;
    std::string name;
    std::string health;
    std::string since;
    std::string reason;
    bool running = false;
};

// A record as its watch line, the model's steady time of `since` turned to wall time as it
// stands now.
HealthLine healthLineOf(const PhoneRecord& record, Clock::TimePoint steadyNow);

// The line before the watch's lines ("" for formats without one), with its newline.
std::string formatHealthHeader(OutputFormat format);
// One change, with its newline, in the formats of the other commands: tsv with its fields in
// the order of the struct, JSON Lines with these members, csv with a header.
std::string formatHealthLine(const HealthLine& line, OutputFormat format);

// Seconds since the Unix epoch of a time on the steady clock, as it maps now.
double unixSecondsOf(Clock::TimePoint steady, Clock::TimePoint steadyNow);

}  // namespace vondrel
