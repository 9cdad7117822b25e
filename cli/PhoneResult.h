#pragma once

#include <cstdint>
#include <string>

#include "CliCommand.h"
#include "Outcome.h"

namespace vondrel {

// What the tool reports for one phone. `message` is what the window's 操作日志 cell would show
// (for a snapshot: the file written); `name` and `running` are filled by the scan only.
struct PhoneResult {
    std::string address;
    Outcome outcome = Outcome::empty;
    std::string message;
    std::int64_t elapsedMs = 0;
    int httpStatus = 0;  // 0 when no status line arrived
    std::string reason;  // why it is not ok; "" when it is
    std::string name;
    bool running = false;
};

// A text as one field: tsv turns tabs and line breaks into blanks; csv quotes a field holding a
// comma, a quote or a line break, doubling the quotes inside.
std::string tsvField(const std::string& text);
std::string csvField(const std::string& text);

// The line that goes before the results, with its newline ("" for formats without one).
std::string formatHeader(OutputFormat format, bool scan);
// One phone's line, with its newline. Every format writes UTF-8; tsv turns tabs and line
// breaks inside a text into blanks so that each phone stays one line of fixed columns.
std::string formatResult(const PhoneResult& result, OutputFormat format, bool scan);

}  // namespace vondrel
