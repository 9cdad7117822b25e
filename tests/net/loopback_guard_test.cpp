#include "net/LoopbackGuard.h"

#include <gtest/gtest.h>

namespace vondrel::net {
namespace {

TEST(LoopbackGuard, TestMainSwitchedItOn) {
    EXPECT_TRUE(loopbackOnly());
}

TEST(LoopbackGuard, OnlyDottedLoopbackLiteralsPass) {
    for (const char* host : {"127.0.0.1", "127.0.0.10", "127.255.255.254", "127.201.3.4"}) {
        EXPECT_TRUE(hostAllowed(host)) << host;
    }
    for (const char* host :
         {"192.168.100.7", "10.0.0.1", "128.0.0.1", "0.0.0.0", "localhost", "127.1", "2130706433",
          "::1", "[::1]", "127.0.0.1.example", "", "127.0.0.1 ", "example.com"}) {
        EXPECT_FALSE(hostAllowed(host)) << host;
    }
}

TEST(LoopbackGuard, OffLetsEverythingThrough) {
    setLoopbackOnly(false);
    EXPECT_TRUE(hostAllowed("192.168.100.7"));
    setLoopbackOnly(true);
    EXPECT_FALSE(hostAllowed("192.168.100.7"));
}

}  // namespace
}  // namespace vondrel::net
