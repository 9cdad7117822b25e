/*
 * Builds the header lines for libcurl by checking each default and each suppression against the
 * caller's own fields, ignoring case.
 */
#include "net/RequestHeaderLines.h"

#include <algorithm>

#include "net/AsciiText.h"

namespace vondrel::net {

namespace {

bool named(const HeaderFields& fields, const char* name) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& field) { return equalsIgnoreCase(field.first, name); });
}

}  // namespace

std::vector<std::string> requestHeaderLines(const HeaderFields& fields,
                                            const std::string& fallbackAgent) {
    std::vector<std::string> lines;
    // Room for the fields and at most four lines more: one User-Agent and three suppressions.
    lines.reserve(fields.size() + 4);
    for (const auto& [name, value] : fields) {
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!fallbackAgent.empty() && !named(fields, "User-Agent")) {
        lines.push_back("User-Agent: " + fallbackAgent);
    }
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        // A header the caller named, even with an empty value, gets no suppression line.
        if (!named(fields, name)) {
            lines.push_back(std::string(name) + ":");
        }
    }
    return lines;
}

}  // namespace vondrel::net
