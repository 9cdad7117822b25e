#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>

namespace vondrel::net {

// The loopback guard's last line, below the URL check: while the guard is on, a socket is
// opened only for an IPv4 destination inside 127.0.0.0/8. `sockaddr` is the platform's, as
// curl's header brings it in.
bool socketAddressAllowed(const sockaddr* address);

// The open-socket callback every easy handle of ours carries.
curl_socket_t guardedOpenSocket(void* data, curlsocktype purpose, curl_sockaddr* address);

// Test seam: while one lives, every socket the HTTP layer would open is counted and refused
// instead, so a test that aims at an address off the box can prove that nothing was attempted
// and could send nothing even if both guard layers failed. One at a time, process-wide.
class SocketGate {
  public:
    SocketGate();
    ~SocketGate();
    SocketGate(const SocketGate&) = delete;
    SocketGate& operator=(const SocketGate&) = delete;

    // Sockets the HTTP layer tried to open since this gate went up.
    std::size_t attempts() const { return attempts_.load(); }
    // Of those, the ones the socket-level guard would have let through.
    std::size_t allowedByGuard() const { return allowed_.load(); }

    void count(bool allowed);

  private:
    std::atomic<std::size_t> attempts_{0};
    std::atomic<std::size_t> allowed_{0};
};

}  // namespace vondrel::net
