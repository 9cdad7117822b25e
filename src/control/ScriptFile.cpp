#include "control/ScriptFile.h"

#include <cstdio>
#include <memory>

#include "control/Utf8Path.h"

namespace vondrel {

Bytes readScriptFile(const std::string& path) {
    // stdio rather than streams: a stream throws when the path names a folder.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(pathFromUtf8(path), "rb"),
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
