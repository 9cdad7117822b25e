/*
 * Cuts a piece out of a text by plain searching, without parsing JSON. withQuotes first expands
 * both markers, then textBetween looks for the end marker only behind the start marker.
 * replyMessage is the same search with fixed markers.
 */
#include "control/TextBetween.h"

namespace vondrel {

namespace {

std::string withQuotes(std::string_view marker) {
    static constexpr std::string_view kQuoteWord = "#引号";
    std::string result;
    std::size_t from = 0;
    std::size_t pos;
    while ((pos = marker.find(kQuoteWord, from)) != std::string_view::npos) {
        result.append(marker.substr(from, pos - from));
        result += '"';
        from = pos + kQuoteWord.size();
    }
    result.append(marker.substr(from));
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
    // Starts behind the whole start marker: replyMessage's end marker, a quote, also occurs inside
    // its start marker and would match there.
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
