#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondrel::sim {

// Standard Base64 (RFC 4648 alphabet, '=' padding). Decoding skips CR, LF and blanks, which
// clients sometimes wrap long data with, and rejects everything else outside the alphabet.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace vondrel::sim
