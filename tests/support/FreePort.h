#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vondrel::test {

// A loopback TCP port that nothing listened on a moment ago, for a server a test starts (the
// kernel picks it, so tests running side by side do not collide).
inline int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace vondrel::test
