#pragma once

#include <string_view>

namespace vondrel::net {

// Test-only guard: when on, every request whose host is not a literal 127.0.0.0/8 address is
// refused before anything is resolved or sent. Every test executable switches it on first
// thing; the product never does.
void setLoopbackOnly(bool on);
bool loopbackOnly();
// Whether a request to `host` may go out under the current setting.
bool hostAllowed(std::string_view host);
// Whether `host` is a dotted-decimal IPv4 literal inside 127.0.0.0/8 (no resolving).
bool isLoopbackLiteral(std::string_view host);

}  // namespace vondrel::net
