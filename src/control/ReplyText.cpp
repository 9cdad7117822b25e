#include "control/ReplyText.h"

#include <algorithm>

#include "control/AnsiToUtf8.h"

namespace vondrel {

std::string replyText(const Bytes& body) {
    auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
    return std::string(body.begin(), end);
}

std::string replyDisplayText(std::string_view text) {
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
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

}  // namespace vondrel
