#include "net/LoopbackGuard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CaptureServer.h"
#include "net/HttpRequestObject.h"
#include "net/SocketGuard.h"
#include "net/WebFetch.h"

namespace vondrel::net {
namespace {

TEST(LoopbackGuard, TestMainSwitchedItOn) {
    EXPECT_TRUE(loopbackOnly());
    // ...and for every program a test starts.
    const char* inherited = std::getenv(kLoopbackOnlyVariable);
    ASSERT_NE(inherited, nullptr);
    EXPECT_STREQ(inherited, "1");
}

// The product's programs take the guard from the environment; only "1" switches it on, and
// nothing there switches it off.
TEST(LoopbackGuard, TheEnvironmentCanOnlySwitchItOn) {
    const std::string saved = std::getenv(kLoopbackOnlyVariable);
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false},
                          Case{"yes", false}, Case{"1", true}}) {
        setLoopbackOnly(false);
        if (c.value == nullptr) {
            unsetenv(kLoopbackOnlyVariable);
        } else {
            setenv(kLoopbackOnlyVariable, c.value, 1);
        }
        applyLoopbackOnlyFromEnvironment();
        EXPECT_EQ(loopbackOnly(), c.on) << (c.value == nullptr ? "unset" : c.value);
    }
    setLoopbackOnly(true);
    setenv(kLoopbackOnlyVariable, "0", 1);
    applyLoopbackOnlyFromEnvironment();
    EXPECT_TRUE(loopbackOnly());
    setenv(kLoopbackOnlyVariable, saved.c_str(), 1);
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

sockaddr_in ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(46952);
    inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

TEST(LoopbackGuard, SocketLayerOpensOnlyLoopbackDestinations) {
    for (const char* text : {"127.0.0.1", "127.200.3.4", "127.255.255.255"}) {
        sockaddr_in address = ipv4(text);
        EXPECT_TRUE(socketAddressAllowed(reinterpret_cast<sockaddr*>(&address))) << text;
    }
    for (const char* text : {"192.168.100.7", "10.0.0.1", "172.16.0.1", "128.0.0.1", "0.0.0.0",
                             "8.8.8.8", "126.255.255.255"}) {
        sockaddr_in address = ipv4(text);
        EXPECT_FALSE(socketAddressAllowed(reinterpret_cast<sockaddr*>(&address))) << text;
    }
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_addr = in6addr_loopback;
    EXPECT_FALSE(socketAddressAllowed(reinterpret_cast<sockaddr*>(&six)));
    EXPECT_FALSE(socketAddressAllowed(nullptr));
}

// Both clients aimed off the box: the URL layer refuses each request before a socket is asked
// for, and the gate would have refused the socket anyway.
TEST(LoopbackGuard, NoClientAsksForASocketToAnAddressOffTheBox) {
    SocketGate gate;
    for (const char* host : {"192.168.100.7", "10.1.2.3", "172.20.0.9", "8.8.8.8"}) {
        HttpRequestObject request;
        AccessParams params;
        params.url = std::string(host) + ":46952/recycle";
        params.body = toBytes("x");
        EXPECT_TRUE(request.access(params).empty()) << host;
        EXPECT_EQ(request.lastFailure(), RequestFailure::unreachable) << host;

        WebFetchParams fetch;
        fetch.url = std::string(host) + ":46952/snapshot?ext=png";
        EXPECT_TRUE(webFetch(fetch).empty()) << host;
        EXPECT_EQ(fetch.failure, RequestFailure::unreachable) << host;

        // Through a loopback proxy the destination is the proxy's; one off the box is refused.
        HttpRequestObject viaProxy;
        AccessParams proxied;
        proxied.url = "127.0.0.1:9/x";
        proxied.proxy = std::string(host) + ":3128";
        EXPECT_TRUE(viaProxy.access(proxied).empty()) << host;
    }
    EXPECT_EQ(gate.attempts(), 0u);
}

// The gate itself: a loopback request does reach the socket layer, is counted as one the
// guard allows, and is refused all the same, so the server never sees it.
TEST(LoopbackGuard, GateCountsAndRefusesEverySocket) {
    test::CaptureServer server;
    {
        SocketGate gate;
        HttpRequestObject request;
        AccessParams params;
        params.url = server.hostPort() + "/recycle";
        EXPECT_TRUE(request.access(params).empty());
        WebFetchParams fetch;
        fetch.url = server.hostPort() + "/snapshot";
        EXPECT_TRUE(webFetch(fetch).empty());
        EXPECT_EQ(gate.attempts(), 2u);
        EXPECT_EQ(gate.allowedByGuard(), 2u);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
    // Once the gate is down, the same request goes through.
    HttpRequestObject request;
    AccessParams params;
    params.url = server.hostPort() + "/recycle";
    request.access(params);
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace vondrel::net
