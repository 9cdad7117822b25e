#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "sim/FaultShaper.h"
#include "sim/RequestParser.h"

namespace vondrel::sim {

class Phone;

// One accepted connection to a phone: reads requests one after the other (keep-alive), has the
// phone answer them and sends each answer as its WirePlan says. All its work runs on the
// socket's own strand; close() may be called from anywhere.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(boost::asio::ip::tcp::socket socket, std::shared_ptr<Phone> phone, int port,
            unsigned long long id);
    ~Session();

    void start();
    void close();
    // Only when no thread runs the event loop any more.
    void closeNow();

  private:
    void readHeader();
    void onHeader(boost::system::error_code ec);
    void readBody();
    void onRequest(boost::system::error_code ec);
    void answer();
    void send();
    void afterSend(boost::system::error_code ec);
    void trickle();
    void streamFiller();
    void holdSilently();
    void finishRequest();
    void shutdownAndClose();
    // A completion handler that goes on with `next` after success and closes the session after
    // an error; it holds the session alive until it runs.
    auto thenOrClose(void (Session::*next)());

    boost::asio::ip::tcp::socket socket_;
    std::shared_ptr<Phone> phone_;
    int port_;
    unsigned long long id_;
    boost::asio::steady_timer timer_;
    boost::beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    bool holding_ = false;  // counts in the phone's requests in flight
    WirePlan plan_;
    std::vector<boost::asio::const_buffer> buffers_;
    std::size_t trickled_ = 0;  // bytes of buffers_ already sent by trickle()
    std::vector<char> scratch_;
};

}  // namespace vondrel::sim
