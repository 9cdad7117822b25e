#pragma once

#include <string>
#include <string_view>

namespace vondrel {

// The text between the first `startMarker` and the first `endMarker` after it, or "" when
// either is absent. Case-sensitive, no unescaping. In both markers "#引号" stands for a double
// quote, so a marker can be written without quotes.
std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker);

// The service's message cut out of a command reply: the text between "\"message\":\"" and the
// next double quote. An escaped quote inside the message ends it just after the backslash; a
// blank after the colon gives "".
std::string replyMessage(std::string_view replyText);

}  // namespace vondrel
