#include "MetricsServer.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "MetricsText.h"
#include "net/Ipv4Address.h"

namespace vondrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1";

constexpr const char* kIndexPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>vondrel-cli watch</title></head>"
    "<body><h1>vondrel-cli watch</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

}  // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& where) {
    const auto colon = where.rfind(':');
    ListenAddress result;
    std::string port = where;
    result.address = kDefaultAddress;
    if (colon != std::string::npos) {
        const auto address = net::parseIpv4(where.substr(0, colon));
        if (!address)
            return std::nullopt;
        result.address = address->text();
        port = where.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535)
        return std::nullopt;
    result.port = static_cast<unsigned short>(std::stoul(port));
    return result;
}

// The server's handlers and sessions refer to it by reference, never by a shared pointer: it
// owns the I/O context that holds them, and a pointer back from them would keep both alive
// for ever. Destroying the context destroys the handlers that were never run, and with them
// the sessions, so everything they touch is declared before it.
struct MetricsServer::State {
    State(FleetModel& model, WatchStats& figures, MetricsServerLimits bounds)
        : fleet(model), stats(figures), limits(bounds), acceptor(io) {}

    FleetModel& fleet;
    WatchStats& stats;
    MetricsServerLimits limits;
    std::atomic<int> connections{0};
    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    std::string bound;

    void accept();
    http::response<http::string_body> answer(const http::request<http::empty_body>& request);
};

namespace {

// One client connection: requests read one after another, each within the time limit.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, MetricsServer::State& state)
        : stream_(std::move(socket)), state_(&state), buffer_(state_->limits.maxRequestBytes) {
        ++state_->connections;
    }
    ~Session() { --state_->connections; }

    void read() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(state_->limits.maxRequestBytes));
        parser_->body_limit(0);
        stream_.expires_after(state_->limits.requestTime);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->onRead(error);
                         });
    }

  private:
    void onRead(beast::error_code error) {
        if (error == http::error::header_limit) {
            reply(tooLarge(), false);
            return;
        }
        if (error) {
            close();
            return;
        }
        const auto& request = parser_->get();
        const auto headers =
            static_cast<std::size_t>(std::distance(request.begin(), request.end()));
        if (headers > state_->limits.maxHeaders) {
            reply(tooLarge(), false);
            return;
        }
        reply(state_->answer(request), request.keep_alive());
    }

    http::response<http::string_body> tooLarge() {
        http::response<http::string_body> response{http::status::request_header_fields_too_large,
                                                   11};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "request header too large\n";
        response.prepare_payload();
        response.keep_alive(false);
        return response;
    }

    void reply(http::response<http::string_body> response, bool keepAlive) {
        response.keep_alive(keepAlive);
        response_ = std::move(response);
        http::async_write(
            stream_, response_,
            [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                if (error || !keepAlive) {
                    self->close();
                    return;
                }
                self->read();
            });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    MetricsServer::State* state_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> response_;
};

}  // namespace

void MetricsServer::State::accept() {
    acceptor.async_accept(asio::make_strand(io),
                          [self = this](beast::error_code error, tcp::socket socket) {
                              if (error == asio::error::operation_aborted)
                                  return;
                              if (!error) {
                                  if (self->connections.load() >= self->limits.maxConnections) {
                                      beast::error_code ignored;
                                      socket.close(ignored);  // over the bound: not served at all
                                  } else {
                                      std::make_shared<Session>(std::move(socket), *self)->read();
                                  }
                              }
                              self->accept();
                          });
}

http::response<http::string_body> MetricsServer::State::answer(
    const http::request<http::empty_body>& request) {
    http::response<http::string_body> response{http::status::ok, request.version()};
    const std::string target(request.target());
    const std::string path = target.substr(0, target.find('?'));
    const bool head = request.method() == http::verb::head;
    if (request.method() != http::verb::get && !head) {
        response.result(http::status::method_not_allowed);
        response.set(http::field::allow, "GET, HEAD");
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "only GET and HEAD\n";
    } else if (path == "/metrics") {
        response.set(http::field::content_type, std::string(kMetricsContentType));
        response.body() = renderMetrics(fleet.records(), fleet.expectedCount(), stats.snapshot(),
                                        fleet.clock().now(), VONDREL_VERSION);
    } else if (path == "/") {
        response.set(http::field::content_type, "text/html; charset=utf-8");
        response.body() = kIndexPage;
    } else {
        response.result(http::status::not_found);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "not found\n";
    }
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.prepare_payload();
    if (head) {
        const auto length = response.body().size();
        response.body().clear();
        response.content_length(length);
    }
    return response;
}

MetricsServer::MetricsServer(FleetModel& fleet, WatchStats& stats, MetricsServerLimits limits)
    : state_(std::make_shared<State>(fleet, stats, limits)) {}

MetricsServer::~MetricsServer() {
    state_->io.stop();
    if (state_->thread.joinable())
        state_->thread.join();
}

std::string MetricsServer::listen(const std::string& where) {
    const auto parsed = parseListenAddress(where);
    if (!parsed)
        return "--listen wants [ADDR:]PORT, an IPv4 address and a port 0-65535";
    beast::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address_v4(parsed->address, error), parsed->port);
    if (!error)
        state_->acceptor.open(endpoint.protocol(), error);
    if (!error)
        state_->acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        state_->acceptor.bind(endpoint, error);
    if (!error)
        state_->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return "cannot listen on " + where + ": " + error.message();
    const tcp::endpoint local = state_->acceptor.local_endpoint(error);
    state_->bound = local.address().to_string() + ":" + std::to_string(local.port());
    state_->accept();
    state_->thread = std::thread([state = state_.get()] { state->io.run(); });
    return "";
}

std::string MetricsServer::boundAddress() const {
    return state_->bound;
}

}  // namespace vondrel
