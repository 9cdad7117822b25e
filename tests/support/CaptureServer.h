#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vondrel::test {

// Header lines by name and value, in the order they stand on the wire.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request exactly as it arrived.
struct CapturedRequest {
    std::string raw;          // every byte: request line, header block, blank line, body
    std::string requestLine;  // without its CRLF
    std::string method;
    std::string target;
    HeaderList headers;  // in arrival order, as sent
    std::string body;    // de-chunked when the request was chunked

    // The value of the first header of that name (any case), "" when absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
    std::vector<std::string> headerNames() const;
};

// What the server does with the request it has just captured.
struct ScriptedReply {
    enum class Ending {
        normal,          // status line, headers, body; the connection stays open
        reset,           // no reply (or only `raw`, when given): the connection is reset
        closeSilently,   // no reply: the connection is closed
        endlessChunked,  // a chunked body that never ends
        trickle,         // a huge Content-Length, then a few bytes per interval, forever
        hang,            // no reply until the server stops
    };
    int status = 200;
    std::string reason = "OK";
    HeaderList headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // waited before anything is sent
    Ending ending = Ending::normal;
    bool addContentLength = true;  // unless the headers name Content-Length themselves
    std::size_t trickleBytes = 8;
    std::chrono::milliseconds trickleInterval{100};
    std::optional<std::string> raw;  // sent verbatim instead of status, headers and body
};

// A 200 reply carrying `body` and `headers`.
inline ScriptedReply replyWith(std::string body, HeaderList headers = {}) {
    ScriptedReply reply;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

// A 200 reply carrying `body` after a header block of `lines` extra header lines, each with a
// value of `valueBytes` bytes: a flood of headers, or one line longer than any client keeps.
inline ScriptedReply headerFlood(std::string body, std::size_t lines, std::size_t valueBytes) {
    ScriptedReply reply = replyWith(std::move(body));
    for (std::size_t i = 0; i < lines; ++i) {
        reply.headers.emplace_back("X-" + std::to_string(i), std::string(valueBytes, 'v'));
    }
    return reply;
}

// A reply that ends the exchange the given way instead of answering normally.
inline ScriptedReply replyEnding(ScriptedReply::Ending ending) {
    ScriptedReply reply;
    reply.ending = ending;
    return reply;
}

// A loopback HTTP server for tests: records the exact bytes of every request and answers
// each with the next queued reply, or the default one. Keeps connections alive between
// requests. Stops (and cuts every connection) when destroyed.
class CaptureServer {
  public:
    // Binds `address`:`port` (0: the system picks one). Throws std::runtime_error on failure.
    explicit CaptureServer(std::string address = "127.0.0.1", std::uint16_t port = 0);
    ~CaptureServer();
    CaptureServer(const CaptureServer&) = delete;
    CaptureServer& operator=(const CaptureServer&) = delete;

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return address_ + ":" + std::to_string(port_); }

    void setDefaultReply(ScriptedReply reply);
    void queueReply(ScriptedReply reply);

    std::vector<CapturedRequest> requests() const;
    // Waits until at least `count` requests arrived; answers whether they did in time.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t connectionCount() const;
    // Waits until at most `count` connections are still open; answers whether that came in time.
    bool waitForOpenConnectionsAtMost(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void acceptLoop();
    void serve(int fd);
    bool waitOrStop(std::chrono::milliseconds delay);
    ScriptedReply nextReply();

    std::string address_;
    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<CapturedRequest> requests_;
    std::deque<ScriptedReply> queued_;
    ScriptedReply defaultReply_;
    std::vector<int> connectionFds_;
    std::size_t connections_ = 0;
    std::vector<std::thread> connectionThreads_;
    std::thread acceptThread_;
};

// Servers on every one of `ports` at one random address of 127.0.0.0/8, for requests whose
// URL names a fixed port. Throws std::runtime_error when no address is free.
std::vector<std::unique_ptr<CaptureServer>> captureServersOnPorts(
    const std::vector<std::uint16_t>& ports);

}  // namespace vondrel::test
