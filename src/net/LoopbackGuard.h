#pragma once

#include <string_view>

namespace vondrel::net {

// Test-only guard: when on, every request whose host is not a literal 127.0.0.0/8 address is
// refused before anything is resolved or sent. Every test executable switches it on first
// thing; the product never does on its own.
void setLoopbackOnly(bool on);
bool loopbackOnly();

// The environment variable that carries the guard into the programs a test starts.
inline constexpr const char* kLoopbackOnlyVariable = "VONDREL_LOOPBACK_ONLY";
// Switches the guard on when the environment asks for it (the variable is "1"); the product's
// programs call this first, so that a test that runs them can only ever reach this machine.
// It never switches the guard off.
void applyLoopbackOnlyFromEnvironment();
// Switches the guard on here and sets the variable, so that every program started from now on
// takes it too: the first thing a test executable does.
void setLoopbackOnlyHereAndInChildren();
// Whether a request to `host` may go out under the current setting.
bool hostAllowed(std::string_view host);
// Whether `host` is a dotted-decimal IPv4 literal inside 127.0.0.0/8 (no resolving).
bool isLoopbackLiteral(std::string_view host);

}  // namespace vondrel::net
