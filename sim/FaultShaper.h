#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sim/PhoneService.h"
#include "sim/SimOptions.h"

namespace vondrel::sim {

// How one reply goes out on the wire once the phone's faults have had their say.
struct WirePlan {
    enum class Ending {
        KeepAlive,  // whole reply, then wait for the next request
        Close,      // send what is planned, then close cleanly
        Reset,      // send what is planned, then reset the connection
        Endless,    // after the head and body, keep streaming filler until the client leaves
        Silent,     // send nothing at all; hold the connection
    };

    std::string head;  // status line, header lines and the blank line
    std::vector<std::shared_ptr<const std::string>> body;
    std::size_t bodyLimit = static_cast<std::size_t>(-1);  // body bytes actually sent
    Ending ending = Ending::KeepAlive;
    int delayMs = 0;
    bool rebootAfter = false;

    std::size_t bodySize() const;
};

// Applies the faults of `phone` that cover `path` to `reply`. Order: silent wins outright;
// badrequest replaces the reply; garbage and notimage replace the body; blank and quote edit
// the message; huge pads the body (and then no compression is applied); gzip or deflate
// compress; truncated, reset and endless decide how the body ends; slow delays it all.
WirePlan shapeReply(Reply reply, const PhoneConfig& phone, const FleetConfig& fleet,
                    const std::string& path, bool keepAlive);

}  // namespace vondrel::sim
