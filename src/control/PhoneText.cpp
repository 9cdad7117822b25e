/*
 * Cuts a phone's text by characters, then converts only what is left.
 */
#include "control/PhoneText.h"

#include "control/ReplyText.h"
#include "json/TextUnits.h"

namespace vondrel {

std::string_view boundedPhoneText(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    // The limit counts characters while end counts bytes, so multi-byte text may exceed limit
    // bytes.
    for (std::size_t count = 0; count < limit && end < text.size(); ++count) {
        end += json::phoneCharLength(text, end);
    }
    return text.substr(0, end);
}

std::string phoneCellText(std::string_view text) {
    return replyDisplayText(boundedPhoneText(text));
}

}  // namespace vondrel
