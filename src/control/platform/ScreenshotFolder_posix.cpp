#include <cstdlib>

#include "control/ScreenshotFolder.h"

namespace vondrel {

std::filesystem::path platformScreenshotFolder() {
    // HOME holds bytes, which is what a POSIX path is made of.
    const char* home = std::getenv("HOME");
    std::error_code ignored;
    const std::filesystem::path base = (home != nullptr && *home != '\0')
                                           ? std::filesystem::path(home)
                                           : std::filesystem::current_path(ignored);
    return base / "Screenshot";
}

}  // namespace vondrel
