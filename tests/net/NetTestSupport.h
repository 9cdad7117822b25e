#pragma once

#include <zlib.h>

#include <chrono>
#include <ostream>
#include <string>

#include "net/Bytes.h"
#include "net/RequestFailure.h"

namespace vondrel::testing_support {

inline std::string compressed(const std::string& plain, bool gzip) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 9,
                 Z_DEFAULT_STRATEGY);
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

}  // namespace vondrel::testing_support

namespace vondrel::net {

// Failure reasons print as their words in test messages.
inline void PrintTo(RequestFailure failure, std::ostream* out) {
    *out << failureWord(failure);
}

}  // namespace vondrel::net
