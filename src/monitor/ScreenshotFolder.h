#pragma once

#include <filesystem>

namespace vondrel {

// The folder screenshots go to when the caller names none: C:\Screenshot on Windows, where the
// operators look for them; Screenshot in the home folder elsewhere (the current folder when
// there is no home). The implementation is chosen at build time
// (platform/ScreenshotFolder_*.cpp).
std::filesystem::path platformScreenshotFolder();

}  // namespace vondrel
