#include "sim/Fault.h"

#include <array>
#include <charconv>
#include <utility>

namespace vondrel::sim {

namespace {
constexpr std::array<std::pair<FaultKind, std::string_view>, 31> kNames{{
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
    {FaultKind::Trickle, "trickle"},
    {FaultKind::Redirect, "redirect"},
    {FaultKind::LongName, "longname"},
    {FaultKind::LongMessage, "longmessage"},
    {FaultKind::CookieFlood, "cookieflood"},
    {FaultKind::ZeroIp, "zeroip"},
    {FaultKind::PadIp, "padip"},
    {FaultKind::TabName, "tabname"},
    {FaultKind::ZeroRunning, "zerorunning"},
    {FaultKind::RloName, "rloname"},
    {FaultKind::Wide, "wide"},
    {FaultKind::Still, "still"},
    {FaultKind::StatusBar, "statusbar"},
    {FaultKind::ScriptStop, "scriptstop"},
    {FaultKind::Away, "away"},
    {FaultKind::NestedName, "nestedname"},
}};

bool wantsNumber(FaultKind kind) {
    switch (kind) {
        case FaultKind::Slow:
        case FaultKind::Huge:
        case FaultKind::Trickle:
        case FaultKind::LongName:
        case FaultKind::LongMessage:
        case FaultKind::CookieFlood:
        case FaultKind::Wide:
        case FaultKind::ScriptStop:
        case FaultKind::NestedName:
            return true;
        default:
            return false;
    }
}

// Ten digits at most, so up to 9999999999, which fits a long long: std::stoll on an accepted
// parameter cannot overflow. from_chars takes no sign or leading blank for an unsigned value, and
// the ptr test rejects trailing text such as "500ms".
bool isNumber(std::string_view text) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && ptr == text.data() + text.size();
}
}  // namespace

std::optional<AwayTimes> parseAwayTimes(std::string_view param) {
    if (param.empty())
        return AwayTimes{};
    const auto dash = param.find('-');
    if (dash == std::string_view::npos || !isNumber(param.substr(0, dash)) ||
        !isNumber(param.substr(dash + 1)))
        return std::nullopt;
    AwayTimes times;
    std::from_chars(param.data(), param.data() + dash, times.afterMs);
    std::from_chars(param.data() + dash + 1, param.data() + param.size(), times.forMs);
    return times;
}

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
        if (wantsNumber(kind) && !param.empty() && !isNumber(param)) {
            *error = "fault " + std::string(name) + " wants a number: " + std::string(param);
            return std::nullopt;
        }
        if (kind == FaultKind::Trickle && param == "0") {
            *error = "fault trickle wants at least 1 byte per second";
            return std::nullopt;
        }
        if (kind == FaultKind::PadIp && !param.empty() && param != "lead" && param != "trail" &&
            param != "both") {
            *error = "fault padip wants lead, trail or both: " + std::string(param);
            return std::nullopt;
        }
        if (kind == FaultKind::Away && !param.empty() && !parseAwayTimes(param)) {
            *error = "fault away wants AFTER-FOR in ms, as in 2000-5000: " + std::string(param);
            return std::nullopt;
        }
        if (kind == FaultKind::Redirect && param.empty()) {
            *error = "fault redirect wants an address or a last octet";
            return std::nullopt;
        }
        return FaultRule{kind, std::string(param), std::string(path)};
    }
    *error = "unknown fault: " + std::string(text);
    return std::nullopt;
}

}  // namespace vondrel::sim
