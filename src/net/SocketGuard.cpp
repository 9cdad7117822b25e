#include "net/SocketGuard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "net/LoopbackGuard.h"

namespace vondrel::net {

namespace {
std::atomic<SocketGate*> gate{nullptr};
}

bool socketAddressAllowed(const sockaddr* address) {
    if (!loopbackOnly()) {
        return true;
    }
    if (address == nullptr || address->sa_family != AF_INET) {
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
}

curl_socket_t guardedOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    const bool allowed = socketAddressAllowed(&address->addr);
    if (SocketGate* current = gate.load(std::memory_order_acquire)) {
        current->count(allowed);
        return CURL_SOCKET_BAD;
    }
    if (!allowed) {
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

SocketGate::SocketGate() {
    gate.store(this, std::memory_order_release);
}

SocketGate::~SocketGate() {
    gate.store(nullptr, std::memory_order_release);
}

void SocketGate::count(bool allowed) {
    attempts_.fetch_add(1);
    if (allowed) {
        allowed_.fetch_add(1);
    }
}

}  // namespace vondrel::net
