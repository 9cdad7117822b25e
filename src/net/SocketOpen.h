#pragma once

#include <curl/curl.h>

namespace vondrel::net {

// Opens the socket the HTTP library asked for (`family`, `type` and `protocol` as it hands them
// over), such that programs this process starts do not inherit it: a tool launched while a
// request is open must not hold the phone's connection. CURL_SOCKET_BAD when the system
// refuses. Chosen at build time (platform/SocketOpen_*.cpp): close-on-exec on POSIX, a
// non-inheritable winsock socket on Windows.
curl_socket_t openUninheritedSocket(int family, int type, int protocol);

}  // namespace vondrel::net
