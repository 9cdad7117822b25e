#include "control/TextBetween.h"

namespace vondrel {

namespace {

std::string withQuotes(std::string_view marker) {
    static constexpr std::string_view kQuoteWord = "#引号";
    std::string result(marker);
    std::size_t pos = 0;
    while ((pos = result.find(kQuoteWord, pos)) != std::string::npos) {
        result.replace(pos, kQuoteWord.size(), "\"");
        ++pos;
    }
    return result;
}

}  // namespace

std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker) {
    std::string start = withQuotes(startMarker);
    std::string end = withQuotes(endMarker);
    std::size_t startPos = text.find(start);
    if (startPos == std::string_view::npos) {
        return "";
    }
    std::size_t from = startPos + start.size();
    std::size_t endPos = text.find(end, from);
    if (endPos == std::string_view::npos) {
        return "";
    }
    return std::string(text.substr(from, endPos - from));
}

std::string replyMessage(std::string_view replyText) {
    return textBetween(replyText, "\"message\":\"", "\"");
}

}  // namespace vondrel
