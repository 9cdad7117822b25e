/*
 * Checks how a screenshot gets its name and reaches the disk: forbidden characters are replaced,
 * directory, device name and stamp are joined into a path, the device name is looked up by
 * address, and the bytes are written. The tests share no state. The one that writes files works in
 * a temporary folder named after the process id and removes it at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/DeviceList.h"
#include "monitor/ScreenshotCapture.h"
#include "threading/CriticalLock.h"

namespace vondrel {
namespace {

TEST(ScreenshotName, ForbiddenCharactersBecomeUnderscores) {
    struct Case {
        std::string name, expected;
    };
    // Each forbidden character or control byte turns into one underscore of its own, so the two
    // bytes 0x01 and 0x7f end as "__". Dots are not replaced, which is why ".." comes back as it
    // was.
    const Case cases[] = {
        {"iPhone-07", "iPhone-07"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("tab\there\nnl\x01\x7f"), "tab_here_nl__"},
        {"手机 七号", "手机 七号"},  // UTF-8 passes untouched
        {"..", ".."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotNameComponent(c.name), c.expected);
    }
}

TEST(ScreenshotName, PathJoinsNameStampAndExtension) {
    EXPECT_EQ(screenshotFilePath("/shots", "dev/1", "1700000000000"),
              std::filesystem::path("/shots/dev_1_1700000000000.png"));
    // An empty device name still leaves the separating underscore in front of the stamp.
    EXPECT_EQ(screenshotFilePath("/shots", "", "1700000000000"),
              std::filesystem::path("/shots/_1700000000000.png"));
}

TEST(ScreenshotName, DefaultDirectoryIsScreenshotInHome) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        GTEST_SKIP() << "no HOME";
    }
    EXPECT_EQ(defaultScreenshotDir(), std::filesystem::path(home) / "Screenshot");
}

TEST(ScreenshotName, NameComesFromTheFirstRowWithTheExactAddress) {
    CriticalLock lock;
    DeviceList list(lock);
    auto add = [&](const std::string& ip, const std::string& name) {
        const int row = list.appendRow();
        list.setCellText(row, kColumnIp, ip);
        list.setCellText(row, kColumnName, name);
    };
    // The longer address goes in first on purpose: a lookup by prefix or substring would answer
    // "eleven" for 127.0.0.1.
    add("127.0.0.11", "eleven");
    add("127.0.0.1", "one");
    add("127.0.0.1", "one again");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.1"), "one");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.11"), "eleven");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.12"), "");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.1 "), "") << "byte for byte";
}

TEST(ScreenshotFile, WritesBytesExactlyAndTruncates) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vondrel-shot-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "x.png";
    const Bytes first = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(writeWholeFile(path, first));
    // Two bytes over ten: without truncation the last eight bytes of the first write would remain.
    // The leading zero also shows that the length comes from the buffer and not from a terminator.
    ASSERT_TRUE(writeWholeFile(path, Bytes{0, 9}));
    std::ifstream in(path, std::ios::binary);
    const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, (Bytes{0, 9}));
    ASSERT_TRUE(writeWholeFile(path, {}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // The parent folder does not exist, and the writer reports failure instead of creating it.
    EXPECT_FALSE(writeWholeFile(dir / "missing" / "y.png", first));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vondrel
