/*
 * Turns the library's cookie lines into records and picks the ones that must go for the rest to
 * fit the limits. The order matters: readCookieLine builds the records, CookieAges::stamp ranks
 * them by age, cookiesOverBounds chooses by those ages, and expiredCookieLine turns a choice into
 * the line that removes it. Only CookieAges carries state from one listing to the next, and
 * nothing here locks, so callers must keep stamp calls on one object apart.
 */
#include "net/CookieBounds.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "net/AsciiText.h"

namespace vondrel::net {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Empty fields are kept, so n tabs give n + 1 parts. The parts are views into `line`, which must
// outlive them.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return parts;
        }
        start = tab + 1;
    }
}

// Per host, the indexes of its kept cookies, oldest first.
std::map<std::string, std::vector<std::size_t>> keptByHost(const std::vector<StoredCookie>& cookies,
                                                           const std::vector<bool>& dropped) {
    std::map<std::string, std::vector<std::size_t>> hosts;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (!dropped[i]) {
            hosts[cookies[i].host].push_back(i);
        }
    }
    for (auto& [host, indexes] : hosts) {
        // cookiesOverBounds takes the front of a host's list as its oldest cookie and the back as
        // its newest.
        std::sort(indexes.begin(), indexes.end(),
                  [&](std::size_t a, std::size_t b) { return cookies[a].age < cookies[b].age; });
    }
    return hosts;
}

}  // namespace

std::optional<StoredCookie> readCookieLine(std::string_view line, std::int64_t now) {
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() != 7) {
        return std::nullopt;
    }
    // An expiry of 0 marks a session cookie, which is kept; text that is no number also reads as
    // 0. With `now` at 1000, 1000 has expired and 1001 has not.
    const std::int64_t expires = std::strtoll(std::string(parts[4]).c_str(), nullptr, 10);
    if (expires != 0 && expires <= now) {
        return std::nullopt;
    }
    std::string_view domain = parts[0];
    if (domain.substr(0, kHttpOnlyPrefix.size()) == kHttpOnlyPrefix) {
        domain.remove_prefix(kHttpOnlyPrefix.size());
    }
    StoredCookie cookie;
    cookie.line = std::string(line);
    // The key keeps the domain's case and leading dot while the host drops both:
    // "#HttpOnly_.Example.com" gives host "example.com" and a key starting ".Example.com".
    cookie.host = toLower(domain.substr(domain.substr(0, 1) == "." ? 1 : 0));
    cookie.key = std::string(domain) + '\t' + std::string(parts[2]) + '\t' + std::string(parts[5]);
    cookie.value = std::string(parts[6]);
    cookie.bytes = parts[5].size() + parts[6].size();
    return cookie;
}

std::string expiredCookieLine(const StoredCookie& cookie) {
    std::vector<std::string_view> parts = fields(cookie.line);
    if (parts.size() != 7) {
        return {};
    }
    std::string line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Field 4 is the expiry. It becomes 1 rather than 0, since 0 would make a session cookie
        // instead of an expired one.
        line += i == 4 ? std::string_view("1") : parts[i];
        if (i + 1 < parts.size()) {
            line += '\t';
        }
    }
    return line;
}

void CookieAges::stamp(std::vector<StoredCookie>& cookies) {
    std::map<std::string, Seen> now;
    for (StoredCookie& cookie : cookies) {
        auto known = seen_.find(cookie.key);
        if (known != seen_.end() && known->second.value == cookie.value) {
            cookie.age = known->second.age;
        } else {
            // Cookies A and B first get 1 and 2; if A then returns with another value it gets 3,
            // and B becomes the older.
            cookie.age = ++next_;
        }
        now[cookie.key] = Seen{cookie.value, cookie.age};
    }
    // Replacing the whole map forgets cookies missing from this list, so it cannot outgrow the
    // store, and a cookie that comes back later counts as new.
    seen_ = std::move(now);
}

std::vector<std::size_t> cookiesOverBounds(const std::vector<StoredCookie>& cookies,
                                           const CookieLimits& limits) {
    std::vector<bool> dropped(cookies.size(), false);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        dropped[i] = cookies[i].bytes > limits.bytesEach;
    }
    // Oversized cookies are already out here, so they use up no place in their host's count.
    auto hosts = keptByHost(cookies, dropped);
    for (auto& [host, indexes] : hosts) {
        while (indexes.size() > limits.perHost) {
            dropped[indexes.front()] = true;
            indexes.erase(indexes.begin());
        }
    }
    if (hosts.size() > limits.hosts) {
        // Hosts by their newest cookie, least recently fed first.
        std::vector<std::pair<std::uint64_t, std::string>> byNewest;
        for (const auto& [host, indexes] : hosts) {
            byNewest.emplace_back(cookies[indexes.back()].age, host);
        }
        std::sort(byNewest.begin(), byNewest.end());
        // With 5 hosts and a limit of 3, i takes 0 and 1, so the two hosts at the front go.
        for (std::size_t i = 0; i + limits.hosts < byNewest.size(); ++i) {
            for (std::size_t index : hosts[byNewest[i].second]) {
                dropped[index] = true;
            }
        }
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (dropped[i]) {
            out.push_back(i);
        }
    }
    return out;
}

}  // namespace vondrel::net
