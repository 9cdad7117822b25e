#include "sim/Phone.h"

#include <atomic>
#include <boost/asio/post.hpp>

#include "sim/Session.h"

namespace vondrel::sim {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
// Shared by all phones in the process, so a connection number is never repeated between two
// phones; the first one is 1.
std::atomic<unsigned long long> connectionSerial{0};
}

Phone::Phone(asio::io_context& io, const PhoneConfig& config, const FleetConfig& fleet,
             RequestLog* log)
    : io_(io),
      strand_(asio::make_strand(io)),
      config_(config),
      fleet_(fleet),
      log_(log),
      service_(config, fleet),
      rebootTimer_(strand_),
      awayTimer_(strand_) {}

// The order matters: acceptors_ is filled in this order, and the accept loops pair the two lists
// by index.
std::vector<int> Phone::ports() const {
    if (config_.hasFault(FaultKind::Refuse)) {
        return {};
    }
    if (config_.has58081) {
        return {46952, 58081};
    }
    return {46952};
}

bool Phone::listen(std::string* error) {
    return openListeners(error);
}

bool Phone::openListeners(std::string* error) {
    acceptors_.clear();
    for (int port : ports()) {
        error_code ec;
        auto acceptor = std::make_shared<tcp::acceptor>(strand_);
        const tcp::endpoint endpoint(asio::ip::make_address_v4(config_.ip, ec),
                                     static_cast<unsigned short>(port));
        if (!ec) {
            acceptor->open(endpoint.protocol(), ec);
        }
        if (!ec) {
            // On POSIX systems this lets the port be bound again after a reboot while old
            // connections still linger in TIME_WAIT.
            acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        }
        if (!ec) {
            acceptor->bind(endpoint, ec);
        }
        if (!ec) {
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        }
        if (ec) {
            *error = config_.ip + ":" + std::to_string(port) + ": " + ec.message();
            // All or nothing: if the second port fails, the first one is released as well, so a
            // retry starts from an empty list.
            acceptors_.clear();
            return false;
        }
        acceptors_.push_back(acceptor);
    }
    return true;
}

void Phone::startAccepting() {
    auto self = shared_from_this();
    asio::dispatch(strand_, [self] {
        const auto list = self->acceptors_;
        const auto ports = self->ports();
        for (size_t i = 0; i < list.size(); ++i) {
            self->accept(list[i], ports[i], self->epoch_);
        }
        for (const FaultRule& rule : self->config_.faults) {
            if (rule.kind != FaultKind::Away)
                continue;
            const AwayTimes times = parseAwayTimes(rule.param).value_or(AwayTimes{});
            self->awayTimer_.expires_after(std::chrono::milliseconds(times.afterMs));
            self->awayTimer_.async_wait([self, times](error_code ec) {
                if (!ec)
                    self->goOffline(times.forMs);
            });
            break;
        }
    });
}

void Phone::accept(std::shared_ptr<tcp::acceptor> acceptor, int port, unsigned epoch) {
    // The handler runs on the acceptor's strand, where epoch_ may be read, while the new socket
    // gets a strand of its own.
    acceptor->async_accept(asio::make_strand(io_), [self = shared_from_this(), acceptor, port,
                                                    epoch](error_code ec, tcp::socket socket) {
        // An accept that completed just before a reboot can be handled after it; returning drops
        // its socket and ends the old loop.
        if (epoch != self->epoch_ || ec == asio::error::operation_aborted) {
            return;
        }
        if (!ec) {
            auto session =
                std::make_shared<Session>(std::move(socket), self, port, ++connectionSerial);
            {
                std::lock_guard lock(self->sessionsMutex_);
                // Sessions are held weakly and do not unregister, so finished ones are swept out
                // on each new connection.
                std::erase_if(self->sessions_, [](const auto& w) { return w.expired(); });
                self->sessions_.push_back(session);
            }
            session->start();
            self->accept(acceptor, port, epoch);
            return;
        }
        // Errors such as running out of descriptors pass; wait a little rather than spin.
        auto pause =
            std::make_shared<asio::steady_timer>(self->strand_, std::chrono::milliseconds(50));
        // The handler holds the timer itself, since destroying it would cut the wait short. The
        // epoch is checked again because a reboot may fall within the pause.
        pause->async_wait([self, acceptor, port, epoch, pause](error_code) {
            if (epoch == self->epoch_) {
                self->accept(acceptor, port, epoch);
            }
        });
    });
}

void Phone::log(const LogEntry& entry) {
    if (log_) {
        log_->write(entry);
    }
}

WirePlan Phone::respond(const SimRequest& request, bool keepAlive) {
    const std::string path = request.path();
    // The service acts first, so the phone's state changes even if a fault then spoils the answer.
    Reply reply = service_.handle(request);
    if (path == "/sim/state") {
        // The test hook stays readable whatever the phone is told to do wrong.
        static const PhoneConfig healthy;
        return shapeReply(std::move(reply), healthy, fleet_, request, keepAlive);
    }
    return shapeReply(std::move(reply), config_, fleet_, request, keepAlive);
}

void Phone::closeSessions(bool now) {
    std::vector<std::shared_ptr<Session>> live;
    {
        // Only gathers strong references under the lock; closing happens after it is released, so
        // no session code runs while the mutex is held.
        std::lock_guard lock(sessionsMutex_);
        for (const auto& weak : sessions_) {
            if (auto s = weak.lock()) {
                live.push_back(std::move(s));
            }
        }
        sessions_.clear();
    }
    for (const auto& s : live) {
        if (now) {
            s->closeNow();
        } else {
            s->close();
        }
    }
}

void Phone::goOffline(std::optional<unsigned long long> awayMs) {
    asio::post(strand_, [self = shared_from_this(), awayMs] {
        if (self->offline_) {
            return;
        }
        self->offline_ = true;
        ++self->epoch_;
        for (const auto& acceptor : self->acceptors_) {
            error_code ignored;
            acceptor->close(ignored);
        }
        self->acceptors_.clear();
        self->closeSessions(false);
        self->rebootTimer_.expires_after(
            std::chrono::milliseconds(awayMs ? *awayMs : self->config_.rebootMs));
        const bool restarted = !awayMs;
        self->rebootTimer_.async_wait([self, restarted](error_code ec) {
            if (!ec) {
                self->comeBack(restarted);
            }
        });
    });
}

void Phone::comeBack(bool restarted) {
    std::string error;
    if (!openListeners(&error)) {
        // The address can be briefly taken by a client socket; try again shortly.
        rebootTimer_.expires_after(std::chrono::milliseconds(200));
        rebootTimer_.async_wait([self = shared_from_this(), restarted](error_code ec) {
            if (!ec) {
                self->comeBack(restarted);
            }
        });
        return;
    }
    offline_ = false;
    if (restarted)
        service_.restarted();
    for (size_t i = 0; i < acceptors_.size(); ++i) {
        accept(acceptors_[i], ports()[i], epoch_);
    }
}

void Phone::closeAll() {
    ++epoch_;
    rebootTimer_.cancel();
    awayTimer_.cancel();
    for (const auto& acceptor : acceptors_) {
        error_code ignored;
        acceptor->close(ignored);
    }
    acceptors_.clear();
    closeSessions(true);
}

}  // namespace vondrel::sim
