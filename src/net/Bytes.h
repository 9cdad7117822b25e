#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel {

// A counted byte array: request and reply bodies, file contents.
using Bytes = std::vector<std::uint8_t>;

inline Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}
inline std::string toText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace vondrel
