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
    int trickleBytesPerSecond = 0;  // 0: as fast as the socket takes it
    bool rebootAfter = false;

    std::size_t bodySize() const;
};

// Applies the faults of `phone` that cover the request's path to `reply`. Order: silent wins
// outright; redirect, then badrequest, replace the reply; garbage and notimage replace the
// body; longmessage, blank and quote edit the message; huge pads the body (trickle pads it too
// when huge does not; then no compression is applied); gzip or deflate compress; cookieflood
// adds its cookies; wide, when huge does not apply, widens a JSON body (then nothing is
// compressed either); truncated, reset and endless decide how the body ends; slow delays it all
// and trickle paces it.
WirePlan shapeReply(Reply reply, const PhoneConfig& phone, const FleetConfig& fleet,
                    const SimRequest& request, bool keepAlive);

// Padding of trickle without huge: at 300 B/s about an hour of body.
constexpr std::size_t kTricklePadBytes = 1u << 20;
constexpr int kTrickleDefaultBytesPerSecond = 300;
constexpr std::size_t kLongMessageBytes = 10u << 20;
constexpr int kCookieFloodDefault = 4;
// A body of wide without a parameter: one byte under the probe's reply cap.
constexpr std::size_t kWideDefaultBytes = (1u << 20) - 1;

}  // namespace vondrel::sim
