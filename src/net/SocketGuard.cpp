/*
 * Decides, for each socket curl asks for, whether it is opened. The destination is judged first;
 * then a living gate counts the attempt and refuses it, and without a gate only an allowed one is
 * opened. The gate is reached through one process-wide atomic pointer that its constructor sets
 * and its destructor clears.
 */
#include "net/SocketGuard.h"

#include "net/LoopbackGuard.h"
#include "net/SocketAddress.h"
#include "net/SocketOpen.h"

namespace vondrel::net {

namespace {
std::atomic<SocketGate*> gate{nullptr};
}

bool socketAddressAllowed(const sockaddr* address) {
    if (!loopbackOnly()) {
        return true;
    }
    const std::optional<std::uint32_t> ipv4 = ipv4Destination(address);
    return ipv4 && (*ipv4 >> 24) == 127;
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
    return openUninheritedSocket(address->family, address->socktype, address->protocol);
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
