#pragma once

#include <string>
#include <string_view>

namespace vondrel::json {

// The reading of a phone's reply that forgives what phones in the field are known to send:
// raw control characters inside strings, numbers with leading zeros ("01" is 1, read as
// decimal), lone surrogate escapes (each becomes U+FFFD) and the integer -0 (kept as minus
// zero, so its number text is "-0"). Bytes of a string that are not UTF-8 (GBK from older
// services) are kept: each stands in as one code point of U+10FF00 to U+10FFFF, which
// restoreForeignBytes turns back. The answer is the text in strict JSON form; text that is
// not JSON even leniently stays not JSON. Linear in the length of the text.
std::string strictFromLenient(std::string_view text);

// Every stand-in code point of strictFromLenient turned back into its byte; all else as is.
std::string restoreForeignBytes(std::string_view text);

}  // namespace vondrel::json
