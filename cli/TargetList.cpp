#include "TargetList.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace vondrel {

namespace {

std::string firstField(const std::string& line) {
    // Leading blanks go, a leading tab does not: it means the first field is empty.
    const auto start = line.find_first_not_of(" \r");
    if (start == std::string::npos)
        return "";
    if (line[start] == '{') {
        const auto document = nlohmann::json::parse(line, nullptr, false);
        if (document.is_object() && document.contains("address") && document["address"].is_string())
            return document["address"].get<std::string>();
    }
    const auto end = line.find_first_of(" \t\r,", start);
    return line.substr(start, end == std::string::npos ? end : end - start);
}

}  // namespace

std::vector<std::string> readTargetLines(std::istream& in) {
    std::vector<std::string> targets;
    std::string line;
    while (std::getline(in, line)) {
        std::string field = firstField(line);
        if (field.empty() || field == "address")
            continue;
        targets.push_back(std::move(field));
    }
    return targets;
}

std::vector<std::string> resolveTargets(const std::vector<std::string>& given, std::istream& in) {
    std::vector<std::string> targets;
    std::set<std::string> seen;
    bool inputRead = false;
    auto add = [&](const std::string& address) {
        if (seen.insert(address).second)
            targets.push_back(address);
    };
    for (const std::string& target : given) {
        if (target != "-") {
            add(target);
            continue;
        }
        if (inputRead)
            continue;
        inputRead = true;
        for (const std::string& address : readTargetLines(in))
            add(address);
    }
    return targets;
}

}  // namespace vondrel
