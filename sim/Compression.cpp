/*
 * Compresses a whole buffer in one zlib call; the two public functions differ only in the window
 * setting, which selects the wrapper around the deflate data.
 */
#include "sim/Compression.h"

#include <zlib.h>

#include <stdexcept>

namespace vondrel::sim {

namespace {
std::string compressWith(std::string_view bytes, int windowBits) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound leaves room for the whole result, so a single call with Z_FINISH can reach
    // Z_STREAM_END.
    std::string out(deflateBound(&zs, static_cast<uLong>(bytes.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    // zlib's state is freed before rc is checked, so the throw below does not leak it.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) {
        throw std::runtime_error("deflate did not finish");
    }
    return out;
}
}  // namespace

std::string gzipCompress(std::string_view bytes) {
    // 15 means a 32 KiB window; adding 16 asks zlib for a gzip header and trailer instead of its
    // own.
    return compressWith(bytes, 15 + 16);
}
std::string zlibCompress(std::string_view bytes) {
    return compressWith(bytes, 15);
}

}  // namespace vondrel::sim
