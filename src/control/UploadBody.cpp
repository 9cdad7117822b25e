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

Bytes uploadBodyBytes(std::string_view path, const Bytes& content) {
    const std::string name = jsonStringContent(toText(ansiToUtf8(uploadFileName(path))));
    // Built by joining rather than by replacing placeholders, so a name that happens to hold
    // the content placeholder's text cannot pull the Base64 into the name. One buffer of the
    // final size: a large script is held once more as its Base64, never twice more.
    const std::string_view head = "{\"filename\":\"";
    const std::string_view middle = "\", \"data\":\"";
    const std::string_view tail = "\"}";
    Bytes body;
    body.reserve(head.size() + name.size() + middle.size() + base64Length(content.size()) +
                 tail.size());
    for (const std::string_view part : {head, std::string_view(name), middle}) {
        body.insert(body.end(), part.begin(), part.end());
    }
    appendBase64(content, body);
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

std::string uploadBody(std::string_view path, const Bytes& content) {
    return toText(uploadBodyBytes(path, content));
}

}  // namespace vondrel
