// GBK through the Windows code page functions. Their code page 936 maps the user-defined areas
// to the Private Use Area, which the POSIX half cannot; those codes are refused here so that
// both halves give the same results. Whole texts go through in one call when they can; a text
// with anything to mark or keep is walked one character at a time.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <vector>

#include "net/GbkCodec.h"
#include "net/Utf8Sequence.h"

namespace vondrel::net {

namespace {

constexpr UINT kCodePage = 936;
constexpr char32_t kReplacement = 0xFFFD;

bool isPrivateUse(char32_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// The one character that `length` bytes at `bytes` decode to, or nothing.
std::optional<char32_t> decodeOne(const char* bytes, int length) {
    wchar_t wide[2];
    const int got = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, length, wide, 2);
    if (got != 1 || isPrivateUse(wide[0]) || (wide[0] >= 0xD800 && wide[0] <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(wide[0]);
}

// The whole text in one call; nothing when any byte would need marking.
std::optional<std::string> decodeWhole(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int size = static_cast<int>(bytes.size());
    const int units =
        MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), units);
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (const wchar_t unit : wide) {
        if (isPrivateUse(unit) || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return std::nullopt;
        }
        appendUtf8(out, unit);
    }
    return out;
}

// The GBK bytes of one character, or nothing when the code page has no exact form for it.
std::optional<std::string> encodeOne(char32_t codePoint) {
    if (codePoint < 0x80) {
        return std::string(1, static_cast<char>(codePoint));
    }
    if (codePoint > 0xFFFF || isPrivateUse(codePoint)) {
        return std::nullopt;  // GBK holds nothing outside the Basic Multilingual Plane
    }
    const wchar_t wide = static_cast<wchar_t>(codePoint);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int got = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes,
                                        sizeof bytes, nullptr, &usedDefault);
    if (got <= 0 || usedDefault) {
        return std::nullopt;
    }
    return std::string(bytes, static_cast<std::size_t>(got));
}

// The whole text in one call; nothing when any character would keep its UTF-8 bytes.
std::optional<std::string> encodeWhole(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Char c = utf8CharAt(text, at);
        if (c.length == 0 || c.codePoint > 0xFFFF || isPrivateUse(c.codePoint)) {
            return std::nullopt;
        }
        wide += static_cast<wchar_t>(c.codePoint);
        at += c.length;
    }
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > static_cast<std::size_t>(INT_MAX / 2)) {
        return std::nullopt;
    }
    const int units = static_cast<int>(wide.size());
    std::string out(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    const int got =
        WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(),
                            static_cast<int>(out.size()), nullptr, &usedDefault);
    if (got <= 0 || usedDefault) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(got));
    return out;
}

}  // namespace

std::optional<std::string> gbkToUtf8(std::string_view bytes) {
    if (!IsValidCodePage(kCodePage)) {
        return std::nullopt;
    }
    if (bytes.empty()) {
        return std::string();
    }
    if (auto whole = decodeWhole(bytes)) {
        return whole;
    }
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // A single byte (ASCII, the euro sign) first, then a lead byte with its trail byte.
        std::optional<char32_t> c = decodeOne(bytes.data() + at, 1);
        std::size_t length = 1;
        if (!c && at + 1 < bytes.size()) {
            c = decodeOne(bytes.data() + at, 2);
            length = 2;
        }
        if (c) {
            appendUtf8(out, *c);
            at += length;
        } else {
            appendUtf8(out, kReplacement);
            ++at;
        }
    }
    return out;
}

std::optional<std::string> utf8ToGbk(std::string_view text) {
    if (!IsValidCodePage(kCodePage)) {
        return std::nullopt;
    }
    if (auto whole = encodeWhole(text)) {
        return whole;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Char c = utf8CharAt(text, at);
        if (c.length == 0) {
            out += text[at];
            ++at;
            continue;
        }
        if (auto encoded = encodeOne(c.codePoint)) {
            out += *encoded;
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

}  // namespace vondrel::net
