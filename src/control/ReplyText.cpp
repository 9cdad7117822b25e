/*
 * Turns reply bytes into text, makes text displayable as UTF-8, and finds a message key by
 * scanning, without parsing JSON.
 */
#include "control/ReplyText.h"

#include <algorithm>

#include "control/AnsiToUtf8.h"

namespace vondrel {

std::string replyText(const Bytes& body) {
    auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
    return std::string(body.begin(), end);
}

std::string replyDisplayText(std::string_view text) {
    // UTF-8 is tested first because many UTF-8 sequences also decode as GBK, into wrong
    // characters.
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    if (auto decoded = gbkToUtf8(text)) {
        return *decoded;
    }
    // No converter at all: keep the ASCII and mark everything else.
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out += c;
        } else {
            // U+FFFD once per byte, so a pair such as D6 D0 gives two marks.
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

bool hasMessageMember(std::string_view replyText) {
    static constexpr std::string_view kKey = "\"message\"";
    for (auto at = replyText.find(kKey); at != std::string_view::npos;
         at = replyText.find(kKey, at + 1)) {
        auto next = at + kKey.size();
        while (next < replyText.size() && (replyText[next] == ' ' || replyText[next] == '\t' ||
                                           replyText[next] == '\r' || replyText[next] == '\n'))
            ++next;
        // A value, as in {"type":"message"}, has no colon after it, so the search goes on.
        if (next < replyText.size() && replyText[next] == ':')
            return true;
    }
    return false;
}

}  // namespace vondrel
