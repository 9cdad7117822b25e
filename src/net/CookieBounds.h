#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::net {

// How much the process-wide cookie store may hold: a phone that sends new cookies on every
// reply must not grow it without end.
struct CookieLimits {
    std::size_t perHost = 50;
    std::size_t bytesEach = 4096;  // name and value
    std::size_t hosts = 1024;
};

// One stored cookie as the library lists it (its Netscape line), with what the bounds need.
struct StoredCookie {
    std::string line;
    std::string host;  // lower case, without a leading dot
    std::string key;   // domain, path and name: what makes it the same cookie
    std::string value;
    std::size_t bytes = 0;
    std::uint64_t age = 0;  // when it was first seen with this value; lower is older
};

// Reads a line of the library's cookie list; nullopt for a line it cannot read or a cookie
// that has already expired at `now` (seconds since the epoch).
std::optional<StoredCookie> readCookieLine(std::string_view line, std::int64_t now);
// The line that makes the library forget `cookie`: the same cookie, long expired.
std::string expiredCookieLine(const StoredCookie& cookie);

// Remembers when each cookie was first seen, so that the oldest go first.
class CookieAges {
  public:
    // Gives each cookie its age: a new cookie, or one with a new value, is the newest.
    void stamp(std::vector<StoredCookie>& cookies);

  private:
    struct Seen {
        std::string value;
        std::uint64_t age;
    };
    std::map<std::string, Seen> seen_;
    std::uint64_t next_ = 0;
};

// The cookies to drop so that the rest fit `limits`: every one over the size limit, then the
// oldest of each host over its count, then all of the hosts whose newest cookie is oldest
// while there are too many hosts. Indexes into `cookies`, ascending.
std::vector<std::size_t> cookiesOverBounds(const std::vector<StoredCookie>& cookies,
                                           const CookieLimits& limits);

}  // namespace vondrel::net
