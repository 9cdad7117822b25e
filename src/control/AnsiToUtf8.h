#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/Bytes.h"

namespace vondrel {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

// GBK (code page 936) bytes as UTF-8; each byte that starts no valid GBK character becomes
// U+FFFD. Nothing when the system has no converter for the code page.
std::optional<std::string> gbkToUtf8(std::string_view text);

// UTF-8 text as GBK (code page 936) bytes, the code page the device list's texts are ordered
// by. A character GBK cannot hold, and a byte that starts no valid UTF-8 sequence, keep their
// own bytes. Nothing when the system has no converter for the code page.
std::optional<std::string> utf8ToGbk(std::string_view text);

// The UTF-8 bytes of a file-name text. This platform's names are already UTF-8 and pass
// unchanged; a name that is not valid UTF-8 is taken as GBK, the code page of the devices'
// home platform. "" gives no bytes, and so does a failed conversion.
Bytes ansiToUtf8(std::string_view text);

}  // namespace vondrel
