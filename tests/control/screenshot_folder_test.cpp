/*
 * Checks the platform's screenshot folder: a fixed path on Windows, otherwise "Screenshot" under
 * HOME, or under the current directory when HOME is unset or empty. The platform is told by the
 * path separator at run time, so both branches must compile everywhere.
 */
#include "control/ScreenshotFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vondrel {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotFolder, WhereThePlatformKeepsScreenshots) {
    const fs::path folder = platformScreenshotFolder();
    EXPECT_EQ(folder.filename(), fs::path("Screenshot"));
    if (fs::path::preferred_separator == '\\') {
        // Windows: the fixed folder the operators look in, whoever is logged on.
        EXPECT_EQ(folder, fs::path(L"C:\\Screenshot"));
        EXPECT_EQ(folder / "a.png", fs::path(L"C:\\Screenshot\\a.png"));
        return;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        EXPECT_EQ(folder.parent_path(), fs::current_path());
    } else {
        EXPECT_EQ(folder, fs::path(home) / "Screenshot");
    }
}

}  // namespace
}  // namespace vondrel
