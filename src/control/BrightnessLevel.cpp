#include "control/BrightnessLevel.h"

#include <charconv>

namespace vondrel {

float brightnessLevel(int sliderPosition) {
    return static_cast<float>(sliderPosition) / 10.0f;
}

std::string brightnessLevelText(float level) {
    // The "%g" form; to_chars because the user interface may have switched the C locale to one
    // with a decimal comma.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(level),
                                std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string brightnessBody(float level) {
    std::string body = "{\"level\":1}";
    std::string text = brightnessLevelText(level);
    std::size_t pos = 0;
    while ((pos = body.find('1', pos)) != std::string::npos) {
        body.replace(pos, 1, text);
        pos += text.size();
    }
    return body;
}

}  // namespace vondrel
