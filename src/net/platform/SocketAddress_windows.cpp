// Socket addresses as winsock lays them out; AF_INET6 has another value here than on POSIX,
// which is one reason the family is read through the platform's own headers.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>

#include "net/SocketAddress.h"

namespace vondrel::net {

std::optional<std::uint32_t> ipv4Destination(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return std::nullopt;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return ntohl(in->sin_addr.s_addr);
}

}  // namespace vondrel::net
