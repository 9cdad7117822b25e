// Windows file names are UTF-16. The conversion is our own rather than the C++ library's, which
// reads narrow texts in the system code page and throws on bytes it cannot convert.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

#include "control/Utf8Path.h"
#include "net/Utf8Sequence.h"

namespace vondrel {

std::filesystem::path pathFromUtf8(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const net::Utf8Char c = net::utf8CharAt(text, at);
        char32_t code = c.codePoint;
        // Length 0 means no well-formed character starts here. Stepping one byte keeps the loop
        // moving, and each such byte gives its own U+FFFD.
        if (c.length == 0) {
            code = 0xFFFD;
            ++at;
        } else {
            at += c.length;
        }
        // UTF-16 needs a surrogate pair from here up. U+1F600 less 0x10000 is 0xF600: its upper
        // bits 0x3D give 0xD83D, its low ten bits 0x200 give 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
    }
    return std::filesystem::path(wide);
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = static_cast<char16_t>(wide[i]);
        // The bound is tested before the next unit is read, so a high half at the very end falls
        // to the branch below. For a pair, ++i also consumes the low half: 0xD83D 0xDE00 gives
        // 0x1F600 again.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;  // a lone surrogate half has no UTF-8 form
        }
        net::appendUtf8(out, code);
    }
    return out;
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
    std::wstring wideMode;
    for (const char* m = mode; *m != '\0'; ++m) {
        wideMode += static_cast<wchar_t>(static_cast<unsigned char>(*m));
    }
    return _wfopen(path.c_str(), wideMode.c_str());
}

bool createNewFile(const std::filesystem::path& path) {
    // CREATE_NEW fails when the name exists, so the test and the creation are one step. Share mode
    // 0 keeps others from opening the file until the handle is closed.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

}  // namespace vondrel
