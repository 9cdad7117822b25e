#include "control/ScriptFile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "control/Utf8Path.h"

namespace vondrel {

std::optional<Bytes> readScriptFile(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    if (!error && size > kScriptFileLimit) {
        return std::nullopt;
    }
    // stdio rather than streams: a stream throws when the path names a folder.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(pathFromUtf8(path), "rb"),
                                                         &std::fclose);
    if (!file) {
        return Bytes{};
    }
    Bytes content;
    // Read into one buffer of the file's size, not a doubling one that would hold it twice.
    if (!error) {
        content.reserve(static_cast<std::size_t>(size));
    }
    std::uint8_t buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (content.size() + got > kScriptFileLimit) {
            return std::nullopt;  // no size to tell, or it grew past the bound since
        }
        content.insert(content.end(), buffer, buffer + got);
    }
    if (std::ferror(file.get())) {
        return Bytes{};
    }
    return content;
}

}  // namespace vondrel
