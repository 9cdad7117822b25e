#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SimProcess.h"

namespace vondrel::test {

// The simulator's options for phones first .. first + count - 1.
inline SimProcess::Options fleetOptions(int first, int count, std::vector<std::string> args = {},
                                        std::string fleetJson = "") {
    SimProcess::Options options;
    options.first = first;
    options.count = count;
    options.args = std::move(args);
    options.fleetJson = std::move(fleetJson);
    return options;
}

// The request log lines to `ip` (any port) whose target is `target`.
inline std::vector<nlohmann::json> requestsTo(const std::vector<nlohmann::json>& lines,
                                              const std::string& ip, const std::string& target) {
    std::vector<nlohmann::json> found;
    for (const auto& line : lines) {
        if (line.value("ip", "") == ip && line.value("target", "") == target) {
            found.push_back(line);
        }
    }
    return found;
}

// The header values of one log line by name, in arrival order.
inline std::vector<std::pair<std::string, std::string>> headersOf(const nlohmann::json& line) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& pair : line.at("headers")) {
        headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    return headers;
}

// Header names compare without regard to case, as HTTP has it.
inline bool sameHeaderName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

inline int headerCount(const nlohmann::json& line, const std::string& name) {
    int count = 0;
    for (const auto& [key, value] : headersOf(line)) {
        count += sameHeaderName(key, name) ? 1 : 0;
    }
    return count;
}

inline std::string headerValue(const nlohmann::json& line, const std::string& name) {
    for (const auto& [key, value] : headersOf(line)) {
        if (sameHeaderName(key, name)) {
            return value;
        }
    }
    return {};
}

// How many requests each address received, for lines with `target`.
inline std::map<std::string, int> countsByIp(const std::vector<nlohmann::json>& lines,
                                             const std::string& target) {
    std::map<std::string, int> counts;
    for (const auto& line : lines) {
        if (line.value("target", "") == target) {
            ++counts[line.value("ip", "")];
        }
    }
    return counts;
}

}  // namespace vondrel::test
