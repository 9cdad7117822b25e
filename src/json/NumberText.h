#pragma once

#include <string>

namespace vondrel::json {

// A number read as text: the C form "%.13g" with an exponent of at least three digits, so
// 46952 reads "46952", 3.25 "3.25", 0.1 "0.1" and 1e14 "1e+014". Independent of the
// process locale. Non-finite numbers read "inf", "-inf" or "nan".
std::string numberText(double number);

}  // namespace vondrel::json
