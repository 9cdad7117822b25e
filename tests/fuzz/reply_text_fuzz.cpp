// Turns untrusted reply bytes into the texts the operator sees: the reply text, its message
// and their display decoding, and the name conversion used for uploads.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "control/AnsiToUtf8.h"
#include "control/ReplyText.h"
#include "control/TextBetween.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vondrel::Bytes body(data, data + size);
    std::string text = vondrel::replyText(body);
    FUZZ_CHECK(text.size() <= size);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.size() == size || body[text.size()] == 0);
    FUZZ_CHECK(text.empty() || std::memcmp(text.data(), body.data(), text.size()) == 0);

    std::string shown = vondrel::replyDisplayText(text);
    FUZZ_CHECK(vondrel::isValidUtf8(shown));
    if (vondrel::isValidUtf8(text)) {
        FUZZ_CHECK(shown == text);
    } else {
        FUZZ_CHECK(!shown.empty());
    }

    std::string message = vondrel::replyMessage(text);
    FUZZ_CHECK(text.find(message) != std::string::npos);
    FUZZ_CHECK(message.find('"') == std::string::npos);
    FUZZ_CHECK(vondrel::isValidUtf8(vondrel::replyDisplayText(message)));

    vondrel::Bytes name = vondrel::ansiToUtf8(text);
    FUZZ_CHECK(text.empty() == name.empty());
    FUZZ_CHECK(vondrel::isValidUtf8(vondrel::toText(name)));
    return 0;
}
