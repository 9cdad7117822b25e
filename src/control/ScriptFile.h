#pragma once

#include <string>

#include "net/Bytes.h"

namespace vondrel {

// The whole file at `path` (a UTF-8 text) as bytes; an empty array when it cannot be read.
Bytes readScriptFile(const std::string& path);

}  // namespace vondrel
