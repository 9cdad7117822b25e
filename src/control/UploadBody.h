#pragma once

#include <string>
#include <string_view>

#include "net/Bytes.h"

namespace vondrel {

// The name part of a chosen path: the text after its last "\" or "/", the whole path when it
// has neither, "" when it ends with one.
std::string uploadFileName(std::string_view path);

// `text` as the inside of a JSON string: quote, backslash and control characters escaped,
// every other byte unchanged.
std::string jsonStringContent(std::string_view text);

// The upload request body: {"filename":"<name in UTF-8>", "data":"<content in Base64>"},
// with the blank after the comma. The name is escaped so that any name gives valid JSON;
// ordinary names appear byte for byte.
std::string uploadBody(std::string_view path, const Bytes& content);
// The same body as the bytes that are sent.
Bytes uploadBodyBytes(std::string_view path, const Bytes& content);

}  // namespace vondrel
