#pragma once

#include <cstdint>
#include <string>

namespace vondrel::net {

// How the fetch routine takes its connection target out of a caller's URL, which may lack a
// scheme ("192.168.100.23:46952/snapshot?ext=png" gives host 192.168.100.23, port 46952,
// path "/snapshot?ext=png"). The caller's URL itself is never changed.
struct FetchUrlParts {
    std::string host;  // lower case, without the port
    std::int32_t port = 0;
    std::string path;     // in the caller's letter case, query included; "/" when none
    bool secure = false;  // the URL begins with "https://" (any case)
};

FetchUrlParts fetchUrlParts(const std::string& url);

}  // namespace vondrel::net
