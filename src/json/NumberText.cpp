#include "json/NumberText.h"

#include <charconv>
#include <cmath>

namespace vondrel::json {

std::string numberText(double number) {
    if (std::isnan(number)) {
        return "nan";
    }
    char buffer[64];
    // to_chars in general form with a precision is specified as printf's %.*g in the C locale.
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 13);
    if (error != std::errc()) {
        return "";
    }
    std::string text(buffer, end);
    std::size_t ePos = text.find('e');
    if (ePos != std::string::npos && ePos + 2 < text.size()) {
        // "1e+14" -> "1e+014": the sign stays, the digits are padded to three.
        std::size_t digits = text.size() - (ePos + 2);
        if (digits < 3) {
            text.insert(ePos + 2, 3 - digits, '0');
        }
    }
    return text;
}

}  // namespace vondrel::json
