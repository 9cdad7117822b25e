/*
 * Names a fixed folder for screenshots, without checking or creating it.
 */
#include "control/ScreenshotFolder.h"

namespace vondrel {

std::filesystem::path platformScreenshotFolder() {
    return std::filesystem::path(L"C:\\Screenshot");
}

}  // namespace vondrel
