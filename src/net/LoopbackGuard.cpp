#include "net/LoopbackGuard.h"

#include "net/Ipv4Address.h"
#include "net/ProcessEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vondrel::net {

namespace {
std::atomic<bool> loopbackOnlyFlag{false};
}

void setLoopbackOnly(bool on) {
    loopbackOnlyFlag.store(on, std::memory_order_release);
}

void applyLoopbackOnlyFromEnvironment() {
    const char* value = std::getenv(kLoopbackOnlyVariable);
    if (value != nullptr && std::strcmp(value, "1") == 0) {
        setLoopbackOnly(true);
    }
}

void setLoopbackOnlyHereAndInChildren() {
    setLoopbackOnly(true);
    setProcessEnvironment(kLoopbackOnlyVariable, "1");
}

bool loopbackOnly() {
    return loopbackOnlyFlag.load(std::memory_order_acquire);
}

bool isLoopbackLiteral(std::string_view host) {
    // Only the canonical dotted-decimal form counts: anything that would need the resolver (a
    // name, a shortened or numeric form) is refused rather than looked up, and so is a padded
    // octet, which curl would read as octal ("0127.0.0.1" is 87.0.0.1 to it).
    const auto address = parseIpv4(host);
    return address && address->isLoopback() && address->text() == host;
}

bool hostAllowed(std::string_view host) {
    return !loopbackOnly() || isLoopbackLiteral(host);
}

}  // namespace vondrel::net
