/*
 * Runs a small HTTP server on a loopback address that records requests byte for byte and answers
 * them from a script, including answers that break off, stall or never end. One thread accepts
 * connections and gives each its own thread, which reads a request, records it, and only then
 * picks and sends a reply. Requests, replies, open sockets and the stop flag are shared under one
 * mutex. A single condition variable announces new requests, closed connections and the stop, so
 * its waiters test their own condition again after a wake-up.
 */
#include "CaptureServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace vondrel::test {

namespace {

// 268435456 bytes. Bounds the memory that a sender without end can take up; going past it is
// treated like a lost connection.
constexpr std::size_t kMaxRequestBytes = 256u * 1024u * 1024u;

// Ignores case, as HTTP does for header names. The sizes are compared first because std::equal
// reads b for the full length of a. The casts matter as well: tolower is undefined for negative
// char values, which bytes above 127 may be.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs at both ends, so " zh-cn " gives "zh-cn"; a value of nothing but blanks
// becomes empty.
std::string trimmed(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// send may take only part of the data, so the loop drops what went out and offers the rest.
// MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would end the
// test program.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads more bytes into `buffer`; false when the peer closed or the socket failed.
bool readMore(int fd, std::string& buffer) {
    char chunk[65536];
    while (true) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// Takes one whole request off the front of `buffer`, reading as needed.
std::optional<CapturedRequest> readRequest(int fd, std::string& buffer) {
    // The buffer may already hold this request, or part of it, from an earlier read, so it is
    // searched before the socket is read.
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxRequestBytes || !readMore(fd, buffer)) {
            return std::nullopt;
        }
    }
    CapturedRequest request;
    std::string head = buffer.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    request.requestLine = head.substr(0, lineEnd);
    std::size_t space = request.requestLine.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target has 6 - 3 - 1 = 2 characters.
    // Without a second space the length wraps to a huge number and substr stops at the end of the
    // line. Without a first one the whole line becomes the method.
    std::size_t secondSpace = request.requestLine.find(' ', space + 1);
    request.method = request.requestLine.substr(0, space);
    if (space != std::string::npos) {
        request.target = request.requestLine.substr(space + 1, secondSpace - space - 1);
    }
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        // The head was cut before the blank line, so its last header has no line end of its own.
        if (end == std::string::npos) {
            end = head.size();
        }
        std::string line = head.substr(at, end - at);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // Names keep their spelling, order and repeats, so that tests can check exactly what a
            // client sent.
            request.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
        } else {
            request.headers.emplace_back(line, "");
        }
        at = end + 2;
    }
    std::size_t consumed = headerEnd + 4;
    if (sameName(request.header("Transfer-Encoding"), "chunked")) {
        while (true) {
            std::size_t sizeEnd;
            while ((sizeEnd = buffer.find("\r\n", consumed)) == std::string::npos) {
                if (!readMore(fd, buffer)) {
                    return std::nullopt;
                }
            }
            // strtoul stops at the first character that isn't a hex digit, so "1a" followed by the
            // line end gives 26. The pointer is fetched anew each time because reading may have
            // moved the buffer.
            std::size_t size = std::strtoul(buffer.c_str() + consumed, nullptr, 16);
            std::size_t dataStart = sizeEnd + 2;
            while (buffer.size() < dataStart + size + 2) {
                if (buffer.size() > kMaxRequestBytes || !readMore(fd, buffer)) {
                    return std::nullopt;
                }
            }
            request.body.append(buffer, dataStart, size);
            // For a chunk "4", line end, "Wiki", line end, the data starts 3 bytes in and the next
            // chunk 3 + 4 + 2 = 9 bytes in. For the last chunk, of size 0, the same 2 bytes are
            // the empty line that closes the body.
            consumed = dataStart + size + 2;
            if (size == 0) {
                break;
            }
        }
    } else {
        // A missing header reads as empty text, which converts to 0, so a request without a length
        // has an empty body.
        std::size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
        if (length > kMaxRequestBytes) {
            return std::nullopt;
        }
        while (buffer.size() < consumed + length) {
            if (!readMore(fd, buffer)) {
                return std::nullopt;
            }
        }
        request.body = buffer.substr(consumed, length);
        consumed += length;
    }
    // Holds the request as it came, chunk sizes included, while body has them removed.
    request.raw = buffer.substr(0, consumed);
    // What remains is the start of the next request on this connection; serve() passes the same
    // buffer in again.
    buffer.erase(0, consumed);
    return request;
}

// A Content-Length among the scripted headers wins over the computed one, so a script can announce
// a length that differs from its body. With neither a length nor chunks, only the close of the
// connection marks the end.
std::string replyHead(const ScriptedReply& reply, bool chunked, std::optional<std::size_t> length) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        hasLength |= sameName(name, "Content-Length");
        head += name + ": " + value + "\r\n";
    }
    if (chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (length && !hasLength) {
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
    }
    return head + "\r\n";
}

}  // namespace

// Gives the first match. An absent header and an empty one look the same here; headerCount() tells
// them apart.
std::string CapturedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

std::size_t CapturedRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& header) { return sameName(header.first, name); }));
}

std::vector<std::string> CapturedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return names;
}

// Throws if the address can't be used. The destructor doesn't run for a half-built object, so the
// error paths close the socket themselves. The thread starts last, when the members it works with
// are ready.
CaptureServer::CaptureServer(std::string address, std::uint16_t port)
    : address_(std::move(address)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("capture server: no socket");
    }
    int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address_.c_str(), &local.sin_addr) != 1 ||
        (ntohl(local.sin_addr.s_addr) >> 24) != 127) {
        ::close(listenFd_);
        throw std::runtime_error("capture server: loopback addresses only");
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listenFd_, 128) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("capture server: cannot bind " + address_ + ":" +
                                 std::to_string(port) + ": " + std::strerror(errno));
    }
    // With port 0 the system picks a free port, and only the bound socket can tell which.
    socklen_t length = sizeof local;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The flag comes first, then the shutdowns and the notice wake threads blocked
// in a socket call or a wait. The accept thread is joined before the list is taken, so no
// connection thread can be added afterwards.
CaptureServer::~CaptureServer() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        for (int fd : connectionFds_) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    // Joined outside the lock, because serve() needs the mutex to finish and would otherwise wait
    // for this thread forever.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        threads.swap(connectionThreads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void CaptureServer::setDefaultReply(ScriptedReply reply) {
    std::lock_guard<std::mutex> guard(mutex_);
    defaultReply_ = std::move(reply);
}

void CaptureServer::queueReply(ScriptedReply reply) {
    std::lock_guard<std::mutex> guard(mutex_);
    queued_.push_back(std::move(reply));
}

std::vector<CapturedRequest> CaptureServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

// Counts from the start of the server, not from this call. False means that the time ran out
// first.
bool CaptureServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

// Connections accepted so far, closed ones included; those still open are what
// waitForOpenConnectionsAtMost() looks at.
std::size_t CaptureServer::connectionCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return connections_;
}

bool CaptureServer::waitForOpenConnectionsAtMost(std::size_t count,
                                                 std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return connectionFds_.size() <= count; });
}

void CaptureServer::acceptLoop() {
    while (true) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken only after accept4 returns, so that waiting for a client doesn't block the other
        // threads.
        std::lock_guard<std::mutex> guard(mutex_);
        if (fd < 0) {
            if (stopping_) {
                return;
            }
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        // This connection came too late for the destructor's round of shutdowns. A thread started
        // for it could block in recv and keep the destructor waiting.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Sends small pieces at once instead of gathering them, which the trickled replies need to
        // keep their rhythm.
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++connections_;
        // Socket and thread are entered under the same lock, so the destructor never finds one
        // without the other.
        connectionFds_.push_back(fd);
        connectionThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

// True when the full delay has passed, false as soon as the server is stopping. Notices about
// requests or closed connections don't cut the delay short, because the predicate looks at the
// flag alone.
bool CaptureServer::waitOrStop(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> guard(mutex_);
    return !changed_.wait_for(guard, delay, [this] { return stopping_; });
}

// The queue is shared by all connections, so with parallel clients the replies go out in the order
// in which the requests were recorded or nearly so. The default is copied and stays in place for
// later requests.
ScriptedReply CaptureServer::nextReply() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (queued_.empty()) {
        return defaultReply_;
    }
    ScriptedReply reply = std::move(queued_.front());
    queued_.pop_front();
    return reply;
}

void CaptureServer::serve(int fd) {
    std::string buffer;
    bool keepOpen = true;
    while (keepOpen) {
        std::optional<CapturedRequest> request = readRequest(fd, buffer);
        if (!request) {
            break;
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Recorded before the reply is chosen, so a test can see a request whose answer is
            // still delayed or never comes.
            requests_.push_back(std::move(*request));
        }
        changed_.notify_all();
        ScriptedReply reply = nextReply();
        if (reply.delay.count() > 0 && !waitOrStop(reply.delay)) {
            break;
        }
        switch (reply.ending) {
            case ScriptedReply::Ending::normal: {
                std::string out =
                    reply.raw ? *reply.raw
                              : replyHead(reply, false,
                                          reply.addContentLength
                                              ? std::optional<std::size_t>(reply.body.size())
                                              : std::nullopt) +
                                    reply.body;
                keepOpen = sendAll(fd, out);
                for (const auto& [name, value] : reply.headers) {
                    if (sameName(name, "Connection") && sameName(value, "close")) {
                        keepOpen = false;
                    }
                }
                if (reply.raw || !reply.addContentLength) {
                    keepOpen = false;  // the reply ends where the connection does
                }
                break;
            }
            case ScriptedReply::Ending::reset: {
                if (reply.raw) {
                    sendAll(fd, *reply.raw);
                }
                // Lingering for zero seconds makes the close at the end of serve() send a reset
                // instead of an orderly end. Raw bytes sent just before may be lost with it.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                keepOpen = false;
                break;
            }
            case ScriptedReply::Ending::closeSilently:
                keepOpen = false;
                break;
            case ScriptedReply::Ending::endlessChunked: {
                // A chunk of size 0 would mark the end of the body, so an empty scripted body is
                // replaced by 65536 bytes, announced as 10000 in hex.
                std::string chunkBody = reply.body.empty() ? std::string(65536, 'x') : reply.body;
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", chunkBody.size());
                std::string chunk = std::string(size) + chunkBody + "\r\n";
                bool going = sendAll(fd, replyHead(reply, true, std::nullopt));
                while (going) {
                    {
                        std::lock_guard<std::mutex> guard(mutex_);
                        if (stopping_) {
                            break;
                        }
                    }
                    going = sendAll(fd, chunk);
                }
                keepOpen = false;
                break;
            }
            case ScriptedReply::Ending::trickle: {
                ScriptedReply head = reply;
                // A promise of a billion bytes keeps the client waiting for more while the pieces
                // drip in, the first of them after one interval.
                head.headers.emplace_back("Content-Length", "1000000000");
                bool going = sendAll(fd, replyHead(head, false, std::nullopt));
                std::string piece(reply.trickleBytes, 't');
                while (going && waitOrStop(reply.trickleInterval)) {
                    going = sendAll(fd, piece);
                }
                keepOpen = false;
                break;
            }
            case ScriptedReply::Ending::hang:
                // The socket isn't watched here, so the connection counts as open until the server
                // stops, even if the client has gone.
                while (waitOrStop(std::chrono::milliseconds(1000))) {
                }
                keepOpen = false;
                break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Removal and close share one lock. The system may hand out the number again right after
        // the close, and the destructor must not shut down a socket that has taken it over.
        connectionFds_.erase(std::remove(connectionFds_.begin(), connectionFds_.end(), fd),
                             connectionFds_.end());
        ::close(fd);
    }
    changed_.notify_all();
}

// Gives one server per port, in the order of the list and all on the same random loopback address.
// Throws after 64 failed attempts.
std::vector<std::unique_ptr<CaptureServer>> captureServersOnPorts(
    const std::vector<std::uint16_t>& ports) {
    std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> second(100, 250);
    std::uniform_int_distribution<int> third(0, 255);
    std::uniform_int_distribution<int> fourth(1, 254);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string address = "127." + std::to_string(second(generator)) + "." +
                              std::to_string(third(generator)) + "." +
                              std::to_string(fourth(generator));
        // Lives inside the attempt, so when a later port is taken the servers already started are
        // destroyed and their ports freed before the next address is tried.
        std::vector<std::unique_ptr<CaptureServer>> servers;
        try {
            for (std::uint16_t port : ports) {
                servers.push_back(std::make_unique<CaptureServer>(address, port));
            }
            return servers;
        } catch (const std::runtime_error&) {
            // Taken by someone else; try another address.
        }
    }
    throw std::runtime_error("capture server: no free loopback address");
}

}  // namespace vondrel::test
