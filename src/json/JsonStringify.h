#pragma once

#include <string>

#include "json/JsonParse.h"

namespace vondrel::json {

// The compact text that the document's serialised form has always had: no blanks or line
// breaks, members in insertion order, numbers in the script-language form (46952, 0.1, 1e+21,
// 1e-7, 100000000000000), non-finite numbers as null, and strings escaped as below.
// Works without recursion, so any depth is safe.
std::string stringify(const Value& value);

// A JSON string literal: \b \t \n \f \r \" \\ by their short forms; other control characters
// (U+0000-U+001F, U+007F-U+009F) and U+00AD, U+0600-U+0604, U+070F, U+17B4, U+17B5,
// U+200C-U+200F, U+2028-U+202F, U+2060-U+206F, U+FEFF, U+FFF0-U+FFFF as \u with four
// lower-case hex digits. Bytes that are not UTF-8 are written as \ufffd.
void appendQuoted(std::string& out, const std::string& text);

// A finite number as the script language writes it: shortest round-trip digits, plain
// notation for exponents from -7 to 20, exponent notation ("1e+21", "1.5e-7") beyond.
std::string scriptNumberText(double number);

}  // namespace vondrel::json
