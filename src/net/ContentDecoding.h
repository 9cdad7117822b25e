#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "net/Bytes.h"

namespace vondrel::net {

// Decoding of reply bodies by their Content-Encoding. Every decoder answers nullopt when the
// input is damaged, truncated, or would expand past `limit` bytes: a partial body is never
// handed on as if it were the reply.

// RFC 1952 gzip; members that follow the first are decoded too.
std::optional<Bytes> gunzipBody(const Bytes& input, std::size_t limit);
// RFC 1950 zlib format.
std::optional<Bytes> inflateZlibBody(const Bytes& input, std::size_t limit);
// Applies the decoder named by `encoding` (compared case-insensitively after trimming);
// "gzip" and "deflate" decode, anything else hands the body back unchanged. When given,
// `overLimit` tells whether a failure was the limit rather than damage.
std::optional<Bytes> decodeContent(std::string_view encoding, const Bytes& input, std::size_t limit,
                                   bool* overLimit = nullptr);

}  // namespace vondrel::net
