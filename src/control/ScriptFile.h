#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/Bytes.h"

namespace vondrel {

// The largest script or upload file sent: a larger one is refused before anything is sent.
inline constexpr std::uint64_t kScriptFileLimit = std::uint64_t{64} << 20;

// The whole file at `path` (a UTF-8 text) as bytes; nothing when it holds more than
// kScriptFileLimit bytes, by its size or, for a pipe or a device that tells none, as it is
// read. A file that cannot be read is an empty array: it is sent empty, as before.
std::optional<Bytes> readScriptFile(const std::string& path);

}  // namespace vondrel
