#pragma once

#include <filesystem>

namespace vondrel {

// The folder screenshots go to when the caller names none: C:\Screenshot on Windows, where the
// operators look for them; Screenshot in the home folder elsewhere (the current folder when
// there is no home). The implementation is chosen at build time
// (platform/ScreenshotFolder_*.cpp). It lives with the device control rather than the monitor so
// that every program that saves screenshots, the command line's included, links it.
std::filesystem::path platformScreenshotFolder();

}  // namespace vondrel
