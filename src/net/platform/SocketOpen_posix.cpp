// Close-on-exec is asked for in the same call, so no thread can start a program between the
// socket being made and the flag being set.
#include <sys/socket.h>

#include "net/SocketOpen.h"

namespace vondrel::net {

curl_socket_t openUninheritedSocket(int family, int type, int protocol) {
    return socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace vondrel::net
