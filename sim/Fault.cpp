#include "sim/Fault.h"

#include <array>
#include <charconv>
#include <utility>

namespace vondrel::sim {

namespace {
constexpr std::array<std::pair<FaultKind, std::string_view>, 15> kNames{{
    {FaultKind::Silent, "silent"},
    {FaultKind::Slow, "slow"},
    {FaultKind::Refuse, "refuse"},
    {FaultKind::Garbage, "garbage"},
    {FaultKind::BadRequest, "badrequest"},
    {FaultKind::Gzip, "gzip"},
    {FaultKind::Deflate, "deflate"},
    {FaultKind::Truncated, "truncated"},
    {FaultKind::Reset, "reset"},
    {FaultKind::Endless, "endless"},
    {FaultKind::Huge, "huge"},
    {FaultKind::WrongIp, "wrongip"},
    {FaultKind::BlankMessage, "blank"},
    {FaultKind::QuotedMessage, "quote"},
    {FaultKind::NotImage, "notimage"},
}};

bool isNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && ptr == text.data() + text.size();
}
}  // namespace

std::string_view faultName(FaultKind kind) {
    for (const auto& [k, name] : kNames) {
        if (k == kind) {
            return name;
        }
    }
    return "?";
}

std::vector<std::string_view> allFaultNames() {
    std::vector<std::string_view> names;
    for (const auto& entry : kNames) {
        names.push_back(entry.second);
    }
    return names;
}

std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error) {
    std::string_view path;
    if (auto at = text.find('@'); at != std::string_view::npos) {
        path = text.substr(at + 1);
        text = text.substr(0, at);
        if (path.empty() || path.front() != '/') {
            *error = "fault path must start with '/': " + std::string(path);
            return std::nullopt;
        }
    }
    std::string_view param;
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        param = text.substr(colon + 1);
        text = text.substr(0, colon);
    }
    for (const auto& [kind, name] : kNames) {
        if (name != text) {
            continue;
        }
        if ((kind == FaultKind::Slow || kind == FaultKind::Huge) && !param.empty() &&
            !isNumber(param)) {
            *error = "fault " + std::string(name) + " wants a number: " + std::string(param);
            return std::nullopt;
        }
        return FaultRule{kind, std::string(param), std::string(path)};
    }
    *error = "unknown fault: " + std::string(text);
    return std::nullopt;
}

}  // namespace vondrel::sim
