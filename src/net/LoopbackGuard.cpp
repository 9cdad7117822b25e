#include "net/LoopbackGuard.h"

#include <arpa/inet.h>

#include <atomic>
#include <string>

namespace vondrel::net {

namespace {
std::atomic<bool> loopbackOnlyFlag{false};
}

void setLoopbackOnly(bool on) {
    loopbackOnlyFlag.store(on, std::memory_order_release);
}

bool loopbackOnly() {
    return loopbackOnlyFlag.load(std::memory_order_acquire);
}

bool isLoopbackLiteral(std::string_view host) {
    // Only the strict dotted-decimal form counts: anything that would need the resolver (a
    // name, a shortened or numeric form) is refused rather than looked up.
    std::string text(host);
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return false;
    }
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool hostAllowed(std::string_view host) {
    return !loopbackOnly() || isLoopbackLiteral(host);
}

}  // namespace vondrel::net
