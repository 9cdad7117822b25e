#include "control/ScriptFile.h"

#include <cstdio>
#include <memory>

namespace vondrel {

Bytes readScriptFile(const std::string& path) {
    // stdio rather than streams: a stream throws when the path names a folder.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return {};
    }
    Bytes content;
    std::uint8_t buffer[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.insert(content.end(), buffer, buffer + got);
    }
    if (std::ferror(file.get())) {
        return {};
    }
    return content;
}

}  // namespace vondrel
