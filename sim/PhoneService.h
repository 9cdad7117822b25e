#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/FrameRing.h"
#include "sim/SimOptions.h"

namespace vondrel::sim {

// One request as the service sees it.
struct SimRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string body;
    int port = 46952;

    std::string path() const;
    std::optional<std::string> queryValue(std::string_view key) const;
};

// The service's answer before any fault shapes it on the wire.
struct Reply {
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "application/json; charset=utf-8";
    std::shared_ptr<const std::string> body;
    std::optional<std::string> message;  // the message member the body holds, if any
    bool image = false;
    bool rebootAfter = false;  // take the phone offline once the reply is out
    std::vector<std::pair<std::string, std::string>> extraHeaders;
};

// What a phone remembers between requests.
struct PhoneState {
    bool running = false;
    std::string script;
    std::uint64_t spawns = 0;
    std::uint64_t recycles = 0;
    std::map<std::string, std::string> files;
    std::optional<double> brightness;
    bool locked = false;
    std::string userConf;  // the last preferences JSON, as sent
    std::uint64_t resprings = 0;
    std::uint64_t reboots = 0;
    std::uint64_t snapshots = 0;
    std::chrono::steady_clock::time_point runningSince{};
};

// The device services of one phone, both ports: answers each request and keeps the phone's
// state. Thread-safe; the transport (Session) and faults (FaultShaper) live elsewhere.
class PhoneService {
  public:
    PhoneService(const PhoneConfig& phone, const FleetConfig& fleet);

    Reply handle(const SimRequest& request);
    // The phone came back from a reboot: scripts stopped, screen unlocked.
    void restarted();
    nlohmann::json stateJson() const;
    FrameRing& frames() { return frames_; }
    const PhoneConfig& config() const { return config_; }
    std::string reportedWifiIp() const;
    std::string reportedName() const;

    static constexpr std::size_t kLongNameBytes = 1u << 20;
    static constexpr std::size_t kNestedNameBytes = (1u << 20) - 1;

  private:
    Reply handle46952(const SimRequest& request);
    Reply handle58081(const SimRequest& request);
    Reply deviceInfo();
    Reply snapshot(const SimRequest& request);
    // Ends a script that the scriptstop fault says has run its time (with mutex_ held).
    void settleScript();

    const PhoneConfig& config_;
    mutable std::mutex mutex_;
    PhoneState state_;
    FrameRing frames_;
};

Reply jsonReply(const nlohmann::ordered_json& body, int status = 200, std::string reason = "OK");
Reply messageReply(const std::string& message, int code = 0);

}  // namespace vondrel::sim
