/*
 * Speaks HTTP by hand over a loopback socket, so a test sees the bytes of a reply as they came and
 * how its connection ended. The port 46952 helpers build their text with makeRequest and pass it
 * to rawExchange, which opens a new connection per call and keeps nothing between calls. Reading
 * gathers everything in one buffer. The head is parsed once, when its blank line has arrived,
 * because the Content-Length in it decides where reading stops.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vondrel::test {

namespace {
using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return s;
}

void parseHead(const std::string& head, RawReply& reply) {
    size_t pos = head.find("\r\n");
    const std::string statusLine = head.substr(0, pos);
    const auto sp = statusLine.find(' ');
    if (sp != std::string::npos) {
        // For "HTTP/1.1 404 Not Found" the first space is at index 8, and atoi reads from index 9
        // up to the next space, giving 404.
        reply.status = std::atoi(statusLine.c_str() + sp + 1);
    }
    while (pos != std::string::npos && pos + 2 < head.size()) {
        const size_t next = head.find("\r\n", pos + 2);
        const std::string line = head.substr(pos + 2, next - pos - 2);
        // The last header line has no CRLF after it, so next is npos: substr then runs to the end
        // of the head and the loop stops.
        pos = next;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(0, 1);
        }
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    if (auto length = reply.header("Content-Length")) {
        reply.contentLength = std::stoull(*length);
    }
}
}  // namespace

// The first match wins when a header is repeated. A header that is present but blank gives an
// empty string, not nullopt.
std::optional<std::string> RawReply::header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (lower(n) == lower(name)) {
            return v;
        }
    }
    return std::nullopt;
}

RawReply rawExchange(const std::string& ip, int port, const std::string& request,
                     RawOptions options) {
    RawReply reply;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1 ||
        (ntohl(addr.sin_addr.s_addr) >> 24) != 127) {
        throw std::invalid_argument("tests talk to loopback only: " + ip);
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return reply;
    }
    reply.connected = true;
    size_t sent = 0;
    // send may take just part of the request, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would kill the test
    // process, and whatever reply came is still read.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += size_t(n);
    }
    // One deadline covers the whole reply, so a peer that keeps sending small pieces cannot extend
    // it.
    const auto deadline = Clock::now() + options.timeout;
    std::string data;
    size_t headEnd = std::string::npos;
    std::vector<char> buf(64 * 1024);
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                reply.gotHead = true;
                parseHead(data.substr(0, headEnd), reply);
            }
        }
        // With the head ending at 100 and a Content-Length of 25, reading stops at 129 bytes.
        // closedByPeer then stays false even if the peer has closed by now.
        if (headEnd != std::string::npos && reply.contentLength &&
            data.size() - headEnd - 4 >= *reply.contentLength) {
            break;
        }
        // The limit counts the head too and is checked before each read, so the data can pass it
        // by almost one buffer.
        if (data.size() >= options.maxBytes) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        // The check on left must come first, since poll takes a negative time-out as "wait
        // forever".
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            reply.timedOut = true;
            break;
        }
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n == 0) {
            reply.closedByPeer = true;
            break;
        }
        if (n < 0) {
            reply.reset = errno == ECONNRESET;
            break;
        }
        data.append(buf.data(), size_t(n));
    }
    close(fd);
    // The body is whatever followed the head, which may be shorter than announced.
    if (headEnd != std::string::npos) {
        reply.body = data.substr(headEnd + 4);
    }
    return reply;
}

std::string makeRequest(const std::string& method, const std::string& target,
                        const std::string& host, const std::string& body,
                        const std::vector<std::string>& extraHeaderLines) {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& line : extraHeaderLines) {
        r += line + "\r\n";
    }
    if (method == "POST") {
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    r += "Connection: close\r\n\r\n" + body;
    return r;
}

RawReply simGet(const std::string& ip, const std::string& target, RawOptions options) {
    return rawExchange(ip, 46952, makeRequest("GET", target, ip + ":46952"), options);
}

RawReply simPost(const std::string& ip, const std::string& target, const std::string& body,
                 RawOptions options) {
    return rawExchange(ip, 46952, makeRequest("POST", target, ip + ":46952", body), options);
}

}  // namespace vondrel::test
