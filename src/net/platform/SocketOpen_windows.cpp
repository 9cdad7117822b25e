// A winsock socket made non-inheritable in the same call. Overlapped, as the plain socket call
// makes them, because that is what the HTTP library expects of its sockets. Winsock itself is
// started by the HTTP library's global initialisation.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>

#include "net/SocketOpen.h"

namespace vondrel::net {

curl_socket_t openUninheritedSocket(int family, int type, int protocol) {
    return WSASocketW(family, type, protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace vondrel::net
