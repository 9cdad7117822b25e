/*
 * Helpers for the network tests: compressed sample bodies, text to bytes, elapsed time, and a
 * local port that refuses connections. PrintTo sits in vondrel::net, the namespace of
 * RequestFailure, because the test framework finds it by argument-dependent lookup.
 */
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "net/Bytes.h"
#include "net/RequestFailure.h"

namespace vondrel::testing_support {

// Adding 16 to the window bits makes zlib write a gzip header and trailer; without it the output
// has the zlib format.
inline std::string compressed(const std::string& plain, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 9,
                 Z_DEFAULT_STRATEGY);
    // The buffer holds the worst case, so one deflate() call with Z_FINISH can complete the
    // stream; total_out then gives the real length.
    std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A port on 127.0.0.1 that nothing listens on.
inline std::uint16_t closedPort() {
    // The port in the address stays 0, so bind() lets the kernel pick a free one and getsockname()
    // reads it back. As listen() is not called, connections are refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace vondrel::testing_support

namespace vondrel::net {

// Failure reasons print as their words in test messages.
inline void PrintTo(RequestFailure failure, std::ostream* out) {
    *out << failureWord(failure);
}

}  // namespace vondrel::net
