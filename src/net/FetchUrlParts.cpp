#include "net/FetchUrlParts.h"

#include <cstdlib>

#include "net/AsciiText.h"

namespace vondrel::net {

namespace {

std::string textBetween(const std::string& text, const std::string& start, char end) {
    std::size_t at = text.find(start);
    if (at == std::string::npos) {
        return {};
    }
    std::size_t from = at + start.size();
    std::size_t stop = text.find(end, from);
    if (stop == std::string::npos) {
        return {};
    }
    return text.substr(from, stop - from);
}

}  // namespace

FetchUrlParts fetchUrlParts(const std::string& url) {
    FetchUrlParts parts;
    std::string lower = toLower(url);
    parts.secure = lower.rfind("https://", 0) == 0;

    std::string work = lower;
    if (work.empty() || work.back() != '/') {
        work += '/';
    }
    std::string hostText;
    if (work.rfind("https://", 0) == 0) {
        hostText = textBetween(work, "https://", '/');
    } else {
        if (work.find("http://") == std::string::npos) {
            work = "http://" + work;
        }
        hostText = textBetween(work, "http://", '/');
    }
    parts.host = hostText.substr(0, hostText.find(':'));

    std::size_t colon = hostText.rfind(':');
    if (colon != std::string::npos) {
        parts.port =
            static_cast<std::int32_t>(std::strtol(hostText.c_str() + colon + 1, nullptr, 10));
    } else {
        parts.port = lower.rfind("https", 0) == 0 ? 443 : 80;
    }

    std::size_t hostAt = findIgnoreCase(url, hostText);
    std::size_t slash = hostAt == std::string::npos ? std::string::npos : url.find('/', hostAt);
    parts.path = slash == std::string::npos ? std::string("/") : url.substr(slash);
    return parts;
}

}  // namespace vondrel::net
