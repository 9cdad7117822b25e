#pragma once

#include <cstdint>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

// The largest script or upload file sent: a larger one is refused before anything is sent.
inline constexpr std::uint64_t kScriptFileLimit = std::uint64_t{64} << 20;

// Whether the file at `path` (a UTF-8 text) is larger than kScriptFileLimit. A file that
// cannot be read is not: it is sent empty, as before.
bool scriptFileTooLarge(const std::string& path);

// The whole file at `path` (a UTF-8 text) as bytes; an empty array when it cannot be read or
// when it holds more than kScriptFileLimit bytes by the time it is read.
Bytes readScriptFile(const std::string& path);

}  // namespace vondrel
