#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vondrel::test {

// What came back for one raw request. The reader stops at the end of the body that
// Content-Length announces, at the peer's close, at a reset, at `maxBytes` or at the time-out,
// and says which.
struct RawReply {
    bool connected = false;
    bool gotHead = false;
    bool closedByPeer = false;
    bool reset = false;
    bool timedOut = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::size_t> contentLength;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

struct RawOptions {
    std::chrono::milliseconds timeout{10000};
    std::size_t maxBytes = 256u * 1024 * 1024;
};

// Sends `request` byte for byte to ip:port (loopback only) and reads the reply.
RawReply rawExchange(const std::string& ip, int port, const std::string& request,
                     RawOptions options = {});
// A plain HTTP/1.1 request with Host, Content-Length for a POST, and Connection: close.
std::string makeRequest(const std::string& method, const std::string& target,
                        const std::string& host, const std::string& body = "",
                        const std::vector<std::string>& extraHeaderLines = {});
// GET or POST (a POST when `body` is given) on port 46952 of `ip`.
RawReply simGet(const std::string& ip, const std::string& target, RawOptions options = {});
RawReply simPost(const std::string& ip, const std::string& target, const std::string& body,
                 RawOptions options = {});

}  // namespace vondrel::test
