// POSIX file names are bytes, and the program's are UTF-8 already: nothing to convert.
#include "control/Utf8Path.h"

namespace vondrel {

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string pathToUtf8(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace vondrel
