#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vondrel::net {

// An IPv4 address read from text, the one reading used everywhere in the project. Phones report
// their own addresses and some pad octets with zeros ("127.0.42.031"); the C library and curl
// would read such an octet as octal and send to a different phone, so each octet here is always
// decimal.
struct Ipv4Address {
    std::array<std::uint8_t, 4> octets{};

    // The address in host order, first octet in the top byte.
    std::uint32_t value() const;
    // The canonical dotted-decimal text: no leading zeros, no blanks.
    std::string text() const;
    bool isLoopback() const { return octets[0] == 127; }

    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

// Exactly four decimal octets of 0-255 joined by dots; leading zeros are allowed and never mean
// octal. Nothing else is accepted: no blanks, signs, hex, shortened or numeric forms.
std::optional<Ipv4Address> parseIpv4(std::string_view text);

// As parseIpv4, after trimming blanks (space, tab, CR, LF) at both ends: the reading for an
// address a phone reported about itself.
std::optional<Ipv4Address> parseReportedIpv4(std::string_view text);

}  // namespace vondrel::net
