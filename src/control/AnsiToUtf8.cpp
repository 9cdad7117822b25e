/*
 * Returns valid UTF-8 unchanged and converts other text from GBK; a failed conversion gives empty
 * bytes, just like empty input.
 */
#include "control/AnsiToUtf8.h"

#include "net/Utf8Sequence.h"

namespace vondrel {

bool isValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = net::utf8CharAt(text, at).length;
        // Without this exit a zero length would loop forever.
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

Bytes ansiToUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (isValidUtf8(text)) {
        return toBytes(text);
    }
    auto converted = gbkToUtf8(text);
    if (!converted) {
        return {};
    }
    return toBytes(*converted);
}

}  // namespace vondrel
