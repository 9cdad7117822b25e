#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vondrel::net {

// One UTF-8 character read at a time, held to the strict form: no overlong encodings, no
// surrogate halves, nothing past U+10FFFF. Every reader of UTF-8 in the project goes through
// here, so that "valid" means the same thing to the text sanitiser, the file-name check and
// both GBK converters.
struct Utf8Char {
    std::size_t length = 0;  // 0 when no well-formed character starts at the position
    char32_t codePoint = 0;
};

// The character that starts at byte `at` of `text` (which must be inside it).
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `codePoint`, which must be a Unicode scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace vondrel::net
