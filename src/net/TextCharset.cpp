/*
 * Finds the charset a reply announces and turns the reply's bytes into UTF-8. The name is trimmed
 * and lower-cased, then picks the GBK codec, the Latin-1 mapping or the sanitiser, which also
 * takes over when the codec gives nothing.
 */
#include "net/TextCharset.h"

#include <utility>

#include "net/AsciiText.h"
#include "net/GbkCodec.h"
#include "net/Utf8Sequence.h"

namespace vondrel::net {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The names under which replies announce GBK; the codec gives them all the same reading.
bool namesGbk(std::string_view name) {
    // Compared exactly, so the name must already be trimmed and in lower case.
    for (std::string_view known :
         {"gbk", "gb2312", "x-gbk", "cp936", "ms936", "windows-936", "euc-cn"}) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // Latin-1 byte values are the code points themselves: 0xE9 becomes C3 A9. Without the
        // unsigned cast, a signed char above 0x7F would turn into a huge code point.
        appendUtf8(out, static_cast<unsigned char>(byte));
    }
    return out;
}

}  // namespace

std::string sanitiseUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = utf8CharAt(bytes, at).length;
        if (length == 0) {
            out += kReplacement;
            // Only one byte is skipped, so a good character right after a bad byte survives: E4 41
            // gives U+FFFD and then "A".
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string charsetToUtf8(std::string_view bytes, std::string_view charset) {
    const std::string name = toLower(trim(charset));
    if (namesGbk(name)) {
        if (auto text = gbkToUtf8(bytes)) {
            return std::move(*text);
        }
        return sanitiseUtf8(bytes);
    }
    if (name == "iso-8859-1" || name == "latin1") {
        return latin1ToUtf8(bytes);
    }
    return sanitiseUtf8(bytes);
}

std::string contentTypeCharset(std::string_view contentType) {
    std::string lower = toLower(contentType);
    std::size_t at = lower.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    // 8 is the length of "charset=".
    std::string value = lower.substr(at + 8);
    std::size_t end = value.find(';');
    if (end != std::string::npos) {
        value.erase(end);
    }
    value = trim(value);
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace vondrel::net
