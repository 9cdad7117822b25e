#pragma once

#include <cstddef>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding) on one line: 4 * ceil(n / 3)
// characters for n bytes, "" for none.
std::string base64Encode(const Bytes& bytes);
// The same text appended to `out`, which grows once, by exactly base64Length.
void appendBase64(const Bytes& bytes, Bytes& out);
std::size_t base64Length(std::size_t bytes);

}  // namespace vondrel
