#pragma once

#include <string>
#include <string_view>

#include "net/Bytes.h"

namespace vondrel {

// A reply body as text: byte for byte, up to (not including) its first zero byte, with no
// character-set conversion. An empty body gives "".
std::string replyText(const Bytes& body);

// A reply text made fit to show the operator: kept as it is when it is valid UTF-8, otherwise
// decoded from GBK (code page 936), which older services and Chinese device names use. The
// result is always valid UTF-8.
std::string replyDisplayText(std::string_view text);

// Whether a reply text holds a "message" member (a key followed by its colon): a reply that
// has none answered without saying anything, even when it came whole.
bool hasMessageMember(std::string_view replyText);

}  // namespace vondrel
