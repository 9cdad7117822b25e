#include "control/UploadBody.h"

#include <cstdio>

#include "control/AnsiToUtf8.h"
#include "control/Base64.h"

namespace vondrel {

std::string uploadFileName(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string jsonStringContent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string uploadBody(std::string_view path, const Bytes& content) {
    const std::string name = toText(ansiToUtf8(uploadFileName(path)));
    // Built by joining rather than by replacing placeholders, so a name that happens to hold
    // the content placeholder's text cannot pull the Base64 into the name.
    return "{\"filename\":\"" + jsonStringContent(name) + "\", \"data\":\"" +
           base64Encode(content) + "\"}";
}

}  // namespace vondrel
