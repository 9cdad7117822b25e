#pragma once

#include <cstdint>
#include <optional>

// The platform's own socket address type; only pointers to it pass through here.
struct sockaddr;

namespace vondrel::net {

// Reads a destination that the HTTP library is about to open a socket for. The layout of a
// socket address belongs to the platform's socket headers, so the reading is chosen at build
// time (platform/SocketAddress_*.cpp): the POSIX socket headers, or winsock on Windows.

// The IPv4 address of `address` in host order (127.0.0.1 is 0x7F000001); nothing when it is
// null or of any other family, IPv6 included.
std::optional<std::uint32_t> ipv4Destination(const sockaddr* address);

}  // namespace vondrel::net
