/*
 * Measures the character at a position in a text. decodeUtf8 does the strict check,
 * utf8SequenceLength wants only its length, and phoneCharLength falls back from it to a GBK pair
 * and then to a single byte.
 */
#include "json/TextUnits.h"

#include <cstdint>

namespace vondrel::json {

std::size_t decodeUtf8(std::string_view text, std::size_t pos, std::uint32_t& codePoint) {
    if (pos >= text.size()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length;
    std::uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1fu;
        minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0fu;
        minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07u;
        minimum = 0x10000;
    } else {
        // Continuation bytes, 0xc0 and 0xc1, which could start only overlong forms, and 0xf5
        // upwards, which would pass U+10FFFF.
        return 0;
    }
    if (text.size() - pos < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[pos + k]);
        if ((next & 0xc0u) != 0x80u) {
            return 0;
        }
        // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20ac.
        codePoint = (codePoint << 6) | (next & 0x3fu);
    }
    if (codePoint < minimum || codePoint > 0x10ffff ||
        (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
        return 0;
    }
    return length;
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t pos) {
    std::uint32_t ignored = 0;
    return decodeUtf8(text, pos, ignored);
}

std::size_t phoneCharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    // UTF-8 must come first, since its bytes can also pass for GBK: E4 BD A0 is one character of 3
    // bytes, not the pair E4 BD.
    if (std::size_t length = utf8SequenceLength(text, pos)) {
        return length;
    }
    if (pos + 1 < text.size() && isGbkPair(static_cast<unsigned char>(text[pos]),
                                           static_cast<unsigned char>(text[pos + 1]))) {
        return 2;
    }
    return 1;
}

}  // namespace vondrel::json
