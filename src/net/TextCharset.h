#pragma once

#include <string>
#include <string_view>

namespace vondrel::net {

// Reply bytes turned into program text (UTF-8).

// `bytes` read as UTF-8: every invalid or truncated sequence becomes U+FFFD.
std::string sanitiseUtf8(std::string_view bytes);
// `bytes` converted from `charset`: the GBK family ("gbk", "gb2312", "cp936" and their aliases)
// through the GBK codec, ISO-8859-1 byte for byte; UTF-8 and every other charset are only
// sanitised.
std::string charsetToUtf8(std::string_view bytes, std::string_view charset);
// The charset parameter of a Content-Type value, lower case, "" when it names none.
std::string contentTypeCharset(std::string_view contentType);

}  // namespace vondrel::net
