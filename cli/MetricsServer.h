#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "WatchStats.h"
#include "fleet/FleetModel.h"

namespace vondrel {

// What a client of the metrics server may take: bytes of one request's head (a body is never
// accepted), its header lines, connections open at once, and the time one request may take
// from its first byte to the end of its answer (an idle keep-alive connection is closed after
// the same time). A client past a limit is answered 431 where a reply still makes sense, else
// just disconnected.
struct MetricsServerLimits {
    std::size_t maxRequestBytes = 8192;
    std::size_t maxHeaders = 64;
    int maxConnections = 16;
    std::chrono::milliseconds requestTime{5000};
};

// The watch's read-only HTTP face: GET or HEAD of /metrics answers the Prometheus text of the
// fleet model and the watch's figures, / a short page that links it; every other path is 404,
// every other method 405. Nothing it is sent changes anything. Its one thread serves every
// connection; the model is read under its own lock for each scrape.
class MetricsServer {
  public:
    MetricsServer(FleetModel& fleet, WatchStats& stats, MetricsServerLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds "[ADDR:]PORT" (IPv4; ADDR 127.0.0.1 when only a port is given, port 0 picks a free
    // one) and starts serving; "" or why not.
    std::string listen(const std::string& where);
    // "ADDR:PORT" as bound.
    std::string boundAddress() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// The address and port of "[ADDR:]PORT", or nothing when it is not an IPv4 address and a port
// 0..65535.
struct ListenAddress {
    std::string address;
    unsigned short port = 0;
};
std::optional<ListenAddress> parseListenAddress(const std::string& where);

}  // namespace vondrel
