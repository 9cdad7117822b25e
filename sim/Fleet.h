#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimOptions.h"

namespace vondrel::sim {

class Phone;
class RequestLog;

// The whole simulated fleet in one process: binds every phone, prints the ready line, runs the
// event loop on the configured threads until SIGINT or SIGTERM, and shuts down cleanly.
class Fleet {
  public:
    explicit Fleet(FleetConfig config);
    ~Fleet();

    // Answers the process exit code: 0 after a signal, 2 when an address cannot be bound,
    // 1 for other start-up failures.
    int run();
    std::string readyLine() const;

  private:
    FleetConfig config_;
    std::unique_ptr<RequestLog> log_;
    boost::asio::io_context io_;
    std::vector<std::shared_ptr<Phone>> phones_;
};

}  // namespace vondrel::sim
