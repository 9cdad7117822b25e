// The socket-address reading of the loopback guard, on every platform build: the Linux build
// reads through the POSIX socket headers, the Windows build through winsock. The addresses are
// built here byte by byte, so that the test needs neither platform's headers: an IPv4 socket
// address is laid out alike on both (the family in the machine's order, then the port and the
// address in network order, then eight zero bytes), and AF_INET is 2 on both.
#include "net/SocketAddress.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vondrel::net {
namespace {

struct alignas(8) RawAddress {
    std::uint16_t family = 0;
    std::array<std::uint8_t, 2> port{0xB7, 0x68};  // 46952
    std::array<std::uint8_t, 4> address{};
    std::array<std::uint8_t, 8> zero{};
    std::array<std::uint8_t, 16> more{};  // room for the longest family read here (IPv6)
};

constexpr std::uint16_t kIpv4 = 2;

const sockaddr* view(const RawAddress& raw) {
    return reinterpret_cast<const sockaddr*>(&raw);
}

TEST(SocketAddress, ReadsAnIpv4DestinationInHostOrder) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{127, 0, 0, 1}, 0x7F000001},
        // The bytes reversed: a byte-order slip reads 127.0.0.1.
        {{1, 0, 0, 127}, 0x0100007F},
        {{127, 255, 255, 254}, 0x7FFFFFFE},
        {{192, 168, 100, 7}, 0xC0A86407},
        {{0, 0, 0, 0}, 0},
        {{255, 255, 255, 255}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        RawAddress raw;
        raw.family = kIpv4;
        raw.address = c.bytes;
        const std::optional<std::uint32_t> got = ipv4Destination(view(raw));
        ASSERT_TRUE(got.has_value()) << std::hex << c.expected;
        EXPECT_EQ(*got, c.expected) << std::hex << c.expected;
    }
}

TEST(SocketAddress, AnyOtherFamilyHasNoIpv4Destination) {
    // 0 unspecified, 1 local, 10 and 23 IPv6 on POSIX and on Windows; each with bytes where an
    // IPv4 address would be that read as loopback.
    for (const std::uint16_t family : {0, 1, 10, 23}) {
        RawAddress raw;
        raw.family = family;
        raw.address = {127, 0, 0, 1};
        EXPECT_FALSE(ipv4Destination(view(raw)).has_value()) << family;
    }
    EXPECT_FALSE(ipv4Destination(nullptr).has_value());
}

}  // namespace
}  // namespace vondrel::net
