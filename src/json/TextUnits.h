#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vondrel::json {

// Decodes the well-formed UTF-8 sequence that starts at `pos` (no overlong forms, surrogates
// or code points past U+10FFFF) into `codePoint`; answers its length, or 0 when none starts
// there (`codePoint` is then unspecified).
std::size_t decodeUtf8(std::string_view text, std::size_t pos, std::uint32_t& codePoint);

// Length of the well-formed UTF-8 sequence that starts at `pos` (no overlong forms,
// surrogates or code points past U+10FFFF), or 0 when none starts there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t pos);

// Whether `lead` and `trail` form one GBK (code page 936) double-byte character.
constexpr bool isGbkPair(unsigned char lead, unsigned char trail) {
    return lead >= 0x81 && lead <= 0xfe && trail >= 0x40 && trail <= 0xfe && trail != 0x7f;
}

// Length of the character that starts at `pos` in a text from a phone, whose code page is not
// known: a UTF-8 sequence when one is there, else a GBK double-byte pair, else one byte.
// 0 at or past the end.
std::size_t phoneCharLength(std::string_view text, std::size_t pos);

}  // namespace vondrel::json
