// The sockets the loopback guard opens for the HTTP library, on POSIX: of the kind asked for,
// and closed on exec, so that a program started while a request is open cannot hold the
// phone's connection.
#include "net/SocketOpen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vondrel::net {
namespace {

TEST(SocketOpen, GivesTheKindAskedForClosedOnExec) {
    struct Case {
        int family;
        int type;
    };
    for (const Case c :
         {Case{AF_INET, SOCK_STREAM}, Case{AF_INET, SOCK_DGRAM}, Case{AF_INET6, SOCK_STREAM}}) {
        const curl_socket_t fd = openUninheritedSocket(c.family, c.type, 0);
        ASSERT_NE(fd, CURL_SOCKET_BAD) << c.family << " " << c.type;
        const int flags = fcntl(fd, F_GETFD);
        EXPECT_NE(flags, -1);
        EXPECT_TRUE(flags & FD_CLOEXEC) << c.family << " " << c.type;
        int type = 0;
        socklen_t length = sizeof type;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length), 0);
        EXPECT_EQ(type, c.type);
        int family = 0;
        length = sizeof family;
        ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &length), 0);
        EXPECT_EQ(family, c.family);
        close(fd);
    }
}

TEST(SocketOpen, ARefusedSocketIsTheLibrarysBadSocket) {
    EXPECT_EQ(openUninheritedSocket(-1, SOCK_STREAM, 0), CURL_SOCKET_BAD);
    EXPECT_EQ(openUninheritedSocket(AF_INET, SOCK_STREAM, IPPROTO_UDP), CURL_SOCKET_BAD);
}

}  // namespace
}  // namespace vondrel::net
