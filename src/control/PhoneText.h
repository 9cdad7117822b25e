#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vondrel {

// Most characters of any text a phone supplies that the operator sees: a list cell, and
// through the list a view's title and a screenshot's file name.
inline constexpr std::size_t kPhoneTextLimit = 1024;

// The first `limit` characters of a phone's text, cut at a character boundary. A character is
// a UTF-8 sequence where one is, else a GBK double-byte pair, else one byte. Costs at most
// `limit` characters' work however long the text is.
std::string_view boundedPhoneText(std::string_view text, std::size_t limit = kPhoneTextLimit);

// A phone's text as it enters the device list: bounded first, then made readable as UTF-8
// (replyDisplayText), so no conversion ever sees more than the bound.
std::string phoneCellText(std::string_view text);

}  // namespace vondrel
