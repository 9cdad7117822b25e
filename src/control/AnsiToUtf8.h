#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/Bytes.h"
#include "net/GbkCodec.h"

namespace vondrel {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view text);

// GBK (code page 936) bytes as UTF-8 and back, as the GBK codec converts them: gbkToUtf8
// marks each byte that starts no GBK character with U+FFFD; utf8ToGbk, which gives the code
// page the device list's texts are ordered by, keeps the bytes of what GBK cannot hold.
using net::gbkToUtf8;
using net::utf8ToGbk;

// The UTF-8 bytes of a file-name text. This platform's names are already UTF-8 and pass
// unchanged; a name that is not valid UTF-8 is taken as GBK, the code page of the devices'
// home platform. "" gives no bytes, and so does a failed conversion.
Bytes ansiToUtf8(std::string_view text);

}  // namespace vondrel
