#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/Fault.h"

namespace vondrel::sim {

// What one simulated phone is: its address, the name and address it reports, which ports it
// serves and the faults it shows.
struct PhoneConfig {
    std::string ip;  // the loopback address it listens on
    int host = 0;    // the last octet of `ip`
    int index = 0;   // 0-based position in the fleet
    std::string name;
    std::string wifiIp;  // what device information reports; `ip` unless configured
    bool has58081 = true;
    bool running = false;  // a script runs from the start
    int delayMs = 0;       // for the slow fault
    int rebootMs = 0;      // how long a reboot keeps it offline
    std::vector<FaultRule> faults;

    const FaultRule* fault(FaultKind kind, std::string_view path) const;
    bool hasFault(FaultKind kind) const;
};

// The whole command line and fleet file, resolved into one phone list.
struct FleetConfig {
    std::string subnet = "127.0.0";
    int first = 10;
    int count = 24;
    std::string fleetFile;
    std::string logPath;
    std::size_t logBodyLimit = 64 * 1024;
    int threads = 2;
    int slowMs = 2000;
    int rebootMs = 3000;
    int width = 750;
    int height = 1334;
    int quality = 80;
    int frames = 6;
    std::size_t hugeBytes = 64u * 1024 * 1024;
    bool no58081 = false;
    bool prerender = true;
    std::vector<PhoneConfig> phones;
};

struct ParseResult {
    bool ok = false;
    bool help = false;
    std::string error;
    FleetConfig config;
};

// Reads the command line (argv[0] skipped) and the fleet file it names. Refuses any address
// outside 127.0.0.0/8, both the ones served and the ones reported, so that nothing this program
// says can send a client off the loopback network.
ParseResult parseCommandLine(const std::vector<std::string>& args);
std::string helpText();

bool isLoopbackAddress(const std::string& dotted);
std::string defaultPhoneName(int host);

}  // namespace vondrel::sim
