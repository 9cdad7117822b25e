#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/FaultShaper.h"
#include "sim/PhoneService.h"
#include "sim/RequestLog.h"

namespace vondrel::sim {

class Session;

// One simulated phone on the network: its listeners on 46952 and (if it has one) 58081, its
// open connections, its count of requests in flight and its reboots. Listener work runs on the
// phone's strand; sessions run on their own.
class Phone : public std::enable_shared_from_this<Phone> {
  public:
    Phone(boost::asio::io_context& io, const PhoneConfig& config, const FleetConfig& fleet,
          RequestLog* log);

    // Binds the listeners; called once before the event loop runs. A refusing phone binds none.
    bool listen(std::string* error);
    void startAccepting();
    std::vector<int> ports() const;

    const PhoneConfig& config() const { return config_; }
    PhoneService& service() { return service_; }

    int enterRequest() { return inFlight_.fetch_add(1) + 1; }
    void leaveRequest() { inFlight_.fetch_sub(1); }
    void log(const LogEntry& entry);
    WirePlan respond(const SimRequest& request, bool keepAlive);

    // Drops every connection and listener for the reboot time, then comes back with its script
    // stopped; or for `awayMs`, then comes back as it was (a phone that left the network).
    void goOffline(std::optional<unsigned long long> awayMs = std::nullopt);
    // Only when no thread runs the event loop any more.
    void closeAll();

  private:
    bool openListeners(std::string* error);
    void accept(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, int port, unsigned epoch);
    void comeBack(bool restarted);
    void closeSessions(bool now);

    boost::asio::io_context& io_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    const PhoneConfig& config_;
    const FleetConfig& fleet_;
    RequestLog* log_;
    PhoneService service_;
    std::atomic<int> inFlight_{0};
    // Strand-only state.
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    unsigned epoch_ = 0;
    bool offline_ = false;
    boost::asio::steady_timer rebootTimer_;
    boost::asio::steady_timer awayTimer_;
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<Session>> sessions_;
};

}  // namespace vondrel::sim
