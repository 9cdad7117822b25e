#include "control/ScriptFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "control/Utf8Path.h"

namespace vondrel {

bool scriptFileTooLarge(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    return !error && size > kScriptFileLimit;
}

Bytes readScriptFile(const std::string& path) {
    // stdio rather than streams: a stream throws when the path names a folder.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(pathFromUtf8(path), "rb"),
                                                         &std::fclose);
    if (!file) {
        return {};
    }
    Bytes content;
    // Read into one buffer of the file's size, not a doubling one that would hold it twice.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    if (!error) {
        content.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kScriptFileLimit)));
    }
    std::uint8_t buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (content.size() + got > kScriptFileLimit) {
            return {};  // it grew past the bound after it was checked
        }
        content.insert(content.end(), buffer, buffer + got);
    }
    if (std::ferror(file.get())) {
        return {};
    }
    return content;
}

}  // namespace vondrel
