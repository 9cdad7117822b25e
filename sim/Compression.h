#pragma once

#include <string>
#include <string_view>

namespace vondrel::sim {

// Content-Encoding bodies for the gzip and deflate faults: "gzip" is RFC 1952, "deflate" the
// zlib format of RFC 1950, as HTTP means by the name.
std::string gzipCompress(std::string_view bytes);
std::string zlibCompress(std::string_view bytes);

}  // namespace vondrel::sim
