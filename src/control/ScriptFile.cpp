#include "control/ScriptFile.h"

#include <fstream>
#include <iterator>

namespace vondrel {

Bytes readScriptFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    Bytes content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return {};
    }
    return content;
}

}  // namespace vondrel
