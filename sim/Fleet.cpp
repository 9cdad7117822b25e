/*
 * Runs the simulated phones from start to shutdown on one shared io_context. Start-up opens the
 * log, puts every phone into listening state, and only then starts accepting and the worker
 * threads; the ready line follows once that is done. The calling thread then waits for the
 * workers, which return after a signal stops the io_context. Shutdown closes the phones and runs
 * the io_context briefly once more, so that pending handlers can finish.
 */
#include "sim/Fleet.h"

#include <atomic>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "sim/Phone.h"
#include "sim/RequestLog.h"

namespace vondrel::sim {

Fleet::Fleet(FleetConfig config) : config_(std::move(config)), io_(config_.threads) {}

Fleet::~Fleet() = default;

std::string Fleet::readyLine() const {
    std::string line = "vondrel-sim ready " + std::to_string(phones_.size()) + " phones:";
    for (const auto& phone : phones_) {
        const auto ports = phone->ports();
        if (ports.empty()) {
            continue;
        }
        line += ' ' + phone->config().ip + ':';
        for (size_t i = 0; i < ports.size(); ++i) {
            line += (i ? "," : "") + std::to_string(ports[i]);
        }
    }
    return line;
}

// Blocks until SIGINT or SIGTERM. Answers 0 after a normal shutdown, 1 if the log cannot be opened
// and 2 if a phone cannot listen.
int Fleet::run() {
    if (!config_.logPath.empty()) {
        log_ = std::make_unique<RequestLog>(config_.logPath, config_.logBodyLimit);
        if (!log_->ok()) {
            std::cerr << "vondrel-sim: cannot open log " << config_.logPath << "\n";
            return 1;
        }
    }
    for (const PhoneConfig& pc : config_.phones) {
        // The log pointer is null when no log path is configured.
        auto phone = std::make_shared<Phone>(io_, pc, config_, log_.get());
        std::string error;
        if (!phone->listen(&error)) {
            std::cerr << "vondrel-sim: cannot listen on " << error << "\n";
            return 2;
        }
        phones_.push_back(std::move(phone));
    }

    boost::asio::signal_set signals(io_, SIGINT, SIGTERM);
    // This pending wait also keeps the workers' run() from returning when no phone has anything to
    // accept.
    signals.async_wait([this](const boost::system::error_code&, int) { io_.stop(); });
    for (const auto& phone : phones_) {
        phone->startAccepting();
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < config_.threads; ++i) {
        threads.emplace_back([this] { io_.run(); });
    }
    // Frames are encoded behind the ready line; a snapshot that comes first encodes its own.
    std::atomic<bool> stopping{false};
    std::thread prerender;
    if (config_.prerender) {
        prerender = std::thread([this, &stopping] {
            for (const auto& phone : phones_) {
                if (stopping.load()) {
                    break;
                }
                phone->service().frames().prepare();
            }
        });
    }

    // endl flushes, so a program reading the output through a pipe sees the line at once.
    std::cout << readyLine() << std::endl;

    for (auto& t : threads) {
        t.join();
    }
    // The flag is checked between phones, so the join waits for at most the phone being prepared.
    stopping = true;
    if (prerender.joinable()) {
        prerender.join();
    }
    // Close everything, then let the aborted handlers run so sessions release their phones.
    for (const auto& phone : phones_) {
        phone->closeAll();
    }
    // A stopped io_context runs no handlers until restart(). The two seconds bound the shutdown if
    // a handler stays pending.
    io_.restart();
    io_.run_for(std::chrono::seconds(2));
    return 0;
}

}  // namespace vondrel::sim
