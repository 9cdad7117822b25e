/*
 * Runs an HTTP connection as a chain of asynchronous steps: read the header, read the body, log
 * the request, ask the phone for a plan, send it, then read again or end as the plan says. Each
 * pending handler holds a shared_ptr to the session, which keeps it alive between steps. The
 * parser, plan and buffer list are members because operations in progress point into them. A
 * request is counted with the phone from onRequest() until finishRequest(), whichever way it ends.
 */
#include "sim/Session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>

#include "sim/Phone.h"

namespace vondrel::sim {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {
constexpr std::size_t kBodyLimit = 256u * 1024 * 1024;
// Far above Beast's 8 KB default, so that a client sending back every cookie a flooding phone
// gave it is logged (and its Cookie header seen) rather than refused.
constexpr std::uint32_t kHeaderLimit = 4u * 1024 * 1024;
constexpr std::size_t kFillerChunk = 16 * 1024;

// The chunk is static because asynchronous writes refer to it without copying, so it must outlive
// them.
const std::string& filler() {
    static const std::string chunk(kFillerChunk, 'x');
    return chunk;
}
}  // namespace

Session::Session(asio::ip::tcp::socket socket, std::shared_ptr<Phone> phone, int port,
                 unsigned long long id)
    : socket_(std::move(socket)),
      phone_(std::move(phone)),
      port_(port),
      id_(id),
      timer_(socket_.get_executor()) {}

// Covers handlers that are destroyed without having run, which would otherwise leave the phone's
// count too high.
Session::~Session() {
    finishRequest();
}

// shared_from_this() needs an owning shared_ptr, so this cannot be done in the constructor.
void Session::start() {
    asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
}

void Session::close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
}

// Leaves the in-flight count alone; a request still held is given back by the destructor at the
// latest.
void Session::closeNow() {
    error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
}

// The trailing parameter pack lets one handler serve timers, which pass just an error, and reads
// and writes, which also pass a byte count. The return type is deduced, so the definition must
// stay above its first use.
auto Session::thenOrClose(void (Session::*next)()) {
    return [self = shared_from_this(), next](error_code ec, auto&&...) {
        if (ec) {
            self->shutdownAndClose();
        } else {
            ((*self).*next)();
        }
    };
}

void Session::readHeader() {
    // A Beast parser handles a single message, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    parser_->header_limit(kHeaderLimit);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
}

void Session::onHeader(error_code ec) {
    if (ec) {
        // A client that hangs up, or our own cancelled read, gets no reply. Other errors, such as
        // malformed input or a header over kHeaderLimit, get the 400.
        if (ec != http::error::end_of_stream && ec != asio::error::eof &&
            ec != asio::error::operation_aborted && ec != asio::error::connection_reset) {
            // Not HTTP: answer the way a small embedded server would, then hang up.
            static const std::string reply =
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            asio::async_write(
                socket_, asio::buffer(reply),
                [self = shared_from_this()](error_code, std::size_t) { self->shutdownAndClose(); });
            return;
        }
        shutdownAndClose();
        return;
    }
    // Such a client may wait for the interim reply before it sends the body, so this write must
    // come before readBody().
    if (parser_->expectContinue) {
        static const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(socket_, asio::buffer(interim), thenOrClose(&Session::readBody));
        return;
    }
    readBody();
}

void Session::readBody() {
    // A request without a body is complete once its header is parsed.
    if (parser_->is_done()) {
        onRequest({});
        return;
    }
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->onRequest(ec); });
}

void Session::onRequest(error_code ec) {
    if (ec) {
        shutdownAndClose();
        return;
    }
    // From here on every way out must reach finishRequest(), which undoes enterRequest().
    holding_ = true;
    const int inFlight = phone_->enterRequest();
    const RequestParser& req = *parser_;
    LogEntry entry;
    entry.ip = phone_->config().ip;
    entry.port = port_;
    entry.connection = id_;
    entry.method = req.method;
    entry.target = req.target;
    entry.version =
        "HTTP/" + std::to_string(req.version / 10) + "." + std::to_string(req.version % 10);
    entry.headers = req.fields;
    entry.body = &req.body;
    entry.inFlight = inFlight;
    // Must come before answer(): the entry points at the parser's body, which answer() moves away.
    phone_->log(entry);
    answer();
}

void Session::answer() {
    SimRequest request{parser_->method, parser_->target, std::move(parser_->body), port_};
    plan_ = phone_->respond(request, parser_->keep_alive());
    // No reply is sent, and the request stays in flight until the connection ends.
    if (plan_.ending == WirePlan::Ending::Silent) {
        holdSilently();
        return;
    }
    if (plan_.delayMs > 0) {
        timer_.expires_after(std::chrono::milliseconds(plan_.delayMs));
        timer_.async_wait(thenOrClose(&Session::send));
        return;
    }
    send();
}

void Session::send() {
    buffers_.clear();
    buffers_.push_back(asio::buffer(plan_.head));
    // The limit runs across all pieces: with pieces of 100 and 50 bytes and a limit of 120, 100
    // and 20 bytes are sent. The buffers refer to plan_, which must not change until the write is
    // over.
    std::size_t left = plan_.bodyLimit;
    for (const auto& piece : plan_.body) {
        const std::size_t n = std::min(left, piece->size());
        if (n > 0) {
            buffers_.push_back(asio::buffer(piece->data(), n));
        }
        left -= n;
    }
    // A trickled reply stays in flight until its last byte is written; afterSend() then releases
    // it.
    if (plan_.trickleBytesPerSecond > 0) {
        trickled_ = 0;
        trickle();
        return;
    }
    // The client may read the whole reply and send its next request before this write's handler
    // runs, so a reply that ends here stops counting as in flight once the socket has it.
    if (plan_.ending != WirePlan::Ending::Endless) {
        finishRequest();
    }
    asio::async_write(socket_, buffers_, [self = shared_from_this()](error_code ec, std::size_t) {
        self->afterSend(ec);
    });
}

void Session::afterSend(error_code ec) {
    if (ec) {
        shutdownAndClose();
        return;
    }
    if (plan_.rebootAfter) {
        phone_->goOffline();
    }
    switch (plan_.ending) {
        case WirePlan::Ending::KeepAlive:
            finishRequest();
            readHeader();
            return;
        case WirePlan::Ending::Reset: {
            error_code ignored;
            // Linger with a zero time-out makes close() drop unsent data and reset the connection
            // instead of ending it in the normal way.
            socket_.set_option(asio::socket_base::linger(true, 0), ignored);
            socket_.close(ignored);
            finishRequest();
            return;
        }
        case WirePlan::Ending::Endless:
            streamFiller();
            return;
        case WirePlan::Ending::Close:
        case WirePlan::Ending::Silent:
            shutdownAndClose();
            return;
    }
}

void Session::trickle() {
    // Ten small writes a second (one byte at a time below 10 B/s), so the reply never pauses
    // long enough for a client's idle time-out to notice.
    const int rate = plan_.trickleBytesPerSecond;
    // At 25 B/s this sends 2 bytes every 100 ms, the division rounding down; at 4 B/s it sends 1
    // byte every 250 ms.
    const std::size_t step = rate >= 10 ? std::size_t(rate / 10) : 1;
    const int periodMs = rate >= 10 ? 100 : 1000 / rate;
    // trickled_ counts across all buffers. With a head of 120 bytes and 130 sent, the loop skips
    // the head and goes on at offset 10 of the next piece. A step never crosses a piece's end, so
    // it can be shorter than the rate asks.
    std::size_t skip = trickled_;
    for (const auto& piece : buffers_) {
        if (skip >= piece.size()) {
            skip -= piece.size();
            continue;
        }
        const std::size_t n = std::min(step, piece.size() - skip);
        const auto* at = static_cast<const char*>(piece.data()) + skip;
        asio::async_write(socket_, asio::buffer(at, n),
                          [self = shared_from_this(), n, periodMs](error_code ec, std::size_t) {
                              if (ec) {
                                  self->shutdownAndClose();
                                  return;
                              }
                              self->trickled_ += n;
                              self->timer_.expires_after(std::chrono::milliseconds(periodMs));
                              self->timer_.async_wait(self->thenOrClose(&Session::trickle));
                          });
        return;
    }
    // Reached when every buffer has been skipped, that is, when the whole reply is out.
    afterSend({});
}

// Repeats until a write or the timer reports an error. A 16 KiB chunk at most every 2 ms caps the
// stream near 8 MB/s.
void Session::streamFiller() {
    // Paced, so that a client which reads as fast as it can does not spin two processes.
    asio::async_write(socket_, asio::buffer(filler()),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                          if (ec) {
                              self->shutdownAndClose();
                              return;
                          }
                          self->timer_.expires_after(std::chrono::milliseconds(2));
                          self->timer_.async_wait(self->thenOrClose(&Session::streamFiller));
                      });
}

void Session::holdSilently() {
    // Keep reading so that the client's close is noticed; whatever it sends is dropped.
    scratch_.resize(4096);
    socket_.async_read_some(asio::buffer(scratch_), thenOrClose(&Session::holdSilently));
}

// The flag makes repeated calls harmless, which matters because send(), afterSend(),
// shutdownAndClose() and the destructor may all call this for the same request.
void Session::finishRequest() {
    if (holding_) {
        holding_ = false;
        phone_->leaveRequest();
    }
}

// May run twice: cancelling the timer completes its wait with an error, and that handler comes
// here again. Socket errors are ignored because the connection is being given up anyway.
void Session::shutdownAndClose() {
    error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    timer_.cancel();
    finishRequest();
}

}  // namespace vondrel::sim
