#include "TargetList.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "control/DeviceProtocol.h"

namespace vondrel {

std::string targetOfLine(const std::string& line) {
    // Leading blanks go, a leading tab does not: it means the first field is empty.
    const auto start = line.find_first_not_of(" \r");
    if (start == std::string::npos || line[start] == '#')
        return "";
    if (line[start] == '{') {
        const auto document = nlohmann::json::parse(line, nullptr, false);
        if (document.is_object() && document.contains("address") && document["address"].is_string())
            return document["address"].get<std::string>();
    }
    const auto end = line.find_first_of(" \t\r,", start);
    std::string field = line.substr(start, end == std::string::npos ? end : end - start);
    return field == "address" ? "" : field;
}

bool readTargetLine(std::istream& in, std::string& line, bool& overlong) {
    line.clear();
    overlong = false;
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr || !in.good())
        return false;
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
        if (line.size() > kTargetLineLimit) {
            // The rest of the line is skipped as it is read, never kept.
            overlong = true;
            line.resize(kTargetShownBytes);
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            return true;
        }
    }
    in.setstate(std::ios::eofbit);
    return !line.empty();
}

void TargetCollector::addLine(const std::string& line) {
    const std::string target = targetOfLine(line);
    if (target.empty())
        return;
    if (!isDeviceAddress(target)) {
        reject(target);
        return;
    }
    addAddress(target);
}

void TargetCollector::addStream(std::istream& in) {
    std::string line;
    bool overlong = false;
    while (readTargetLine(in, line, overlong)) {
        if (overlong)
            reject(line);
        else
            addLine(line);
    }
}

void TargetCollector::addAddress(const std::string& address) {
    if (seen_.insert(address).second)
        addresses_.push_back(address);
}

void TargetCollector::reject(const std::string& target) {
    ++rejectedCount_;
    if (rejected_)
        rejected_(target);
}

}  // namespace vondrel
