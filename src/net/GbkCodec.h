#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vondrel::net {

// The conversions between GBK and UTF-8, the one place the project turns the devices' code
// page into program text and back. "GBK" here is code page 936 without its user-defined areas
// (the codes that the platform tables map to the Private Use Area, U+E000 to U+F8FF): one
// platform's converter knows them and the other's does not, and no device sends them, so both
// implementations reject them and give the same results on every input.
//
// The implementation is chosen at build time (platform/GbkCodec_*.cpp): the C library's iconv
// on POSIX, the code page functions of the Windows API there.

// GBK bytes as UTF-8. Every byte that starts no GBK character (a stray byte, a lead byte with
// a bad or missing trail byte, a user-defined code) becomes U+FFFD and the reading goes on at
// the next byte. Nothing when the system has no converter for the code page.
std::optional<std::string> gbkToUtf8(std::string_view bytes);

// UTF-8 text as GBK bytes. A character GBK cannot hold keeps its UTF-8 bytes, and so does each
// byte that starts no well-formed UTF-8 character, in place. Nothing when the system has no
// converter for the code page.
std::optional<std::string> utf8ToGbk(std::string_view text);

}  // namespace vondrel::net
