#pragma once

#include <string>

#include "net/Bytes.h"

namespace vondrel {

// Standard Base64 (RFC 4648, "+/" alphabet, "=" padding) on one line: 4 * ceil(n / 3)
// characters for n bytes, "" for none.
std::string base64Encode(const Bytes& bytes);

}  // namespace vondrel
