// Socket addresses as the POSIX socket headers lay them out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
