#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "control/AnsiToUtf8.h"
#include "control/DeviceList.h"
#include "control/ScreenshotCapture.h"
#include "threading/CriticalLock.h"

namespace vondrel {
namespace {

TEST(ScreenshotName, ForbiddenCharactersBecomeUnderscores) {
    struct Case {
        std::string name, expected;
    };
    const Case cases[] = {
        {"iPhone-07", "iPhone-07"},
        {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("tab\there\nnl\x01\x7f"), "tab_here_nl__"},
        {"手机 七号", "手机 七号"},  // UTF-8 passes untouched
        {"..", ".."},
        {"", ""},
        // Format characters: invisible or reordering, each becomes one "_".
        {"evil\u202Egnp.exe", "evil_gnp.exe"},
        {"\u200B\u200C\u200D\u200E\u200F", "_____"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a_b_c_d_e"},
        {"x\u2066y\u2067z\u2068w\u2069", "x_y_z_w_"},
        {"\u2060\u2061\u2062\u2063\u2064", "_____"},
        {"\uFEFFname", "_name"},
        {"soft\u00ADhyphen", "soft_hyphen"},
        {"tag\U000E0041", "tag_"},
        // Neighbours that are not format characters stay.
        {"\u2010\u2065\u00AC\u200A\u2070", "\u2010\u2065\u00AC\u200A\u2070"},
        // A cut-off or overlong sequence is not a character: its bytes stay as they came.
        {std::string("cut\xE2\x80"), std::string("cut\xE2\x80")},
        {std::string("\xC0\xAE"), std::string("\xC0\xAE")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotNameComponent(c.name), c.expected) << c.name;
    }
}

TEST(ScreenshotName, PathJoinsNameStampAndExtension) {
    EXPECT_EQ(screenshotFilePath("/shots", "dev/1", "1700000000000"),
              std::filesystem::path("/shots/dev_1_1700000000000.png"));
    EXPECT_EQ(screenshotFilePath("/shots", "", "1700000000000"),
              std::filesystem::path("/shots/_1700000000000.png"));
}

// A phone's name may be 1024 characters, three bytes each in UTF-8; the file must still be
// made, and its name must stay valid UTF-8.
TEST(ScreenshotName, LongNamesAreCutToFitOneFileNameAtACharacterBoundary) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vondrel-shot-long-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string longName;
    for (int i = 0; i < 1024; ++i) {
        longName += "\xE8\xAE\xBE";  // 设
    }
    for (const std::string& name : {longName, "a" + longName, std::string(1024, 'x')}) {
        const auto path = screenshotFilePath(dir, name, "1700000000000");
        const std::string file = path.filename().string();
        EXPECT_LE(file.size(), 255u);
        EXPECT_TRUE(file.size() > 200u) << "cut no more than it must";
        EXPECT_TRUE(isValidUtf8(file)) << "cut inside a character";
        EXPECT_EQ(file.substr(file.size() - 18), "_1700000000000.png");
        EXPECT_TRUE(writeWholeFile(path, Bytes{1, 2, 3}));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    std::filesystem::remove_all(dir);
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
    ASSERT_TRUE(writeWholeFile(path, Bytes{0, 9}));
    std::ifstream in(path, std::ios::binary);
    const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, (Bytes{0, 9}));
    ASSERT_TRUE(writeWholeFile(path, {}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(writeWholeFile(dir / "missing" / "y.png", first));
    // Only the finished file is left: no temporary beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename(), "x.png");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    std::filesystem::remove_all(dir);
}

// Many writers on one name at once, and a reader looking meanwhile: every look finds one
// writer's bytes whole (or no file yet), never a short or mixed file.
TEST(ScreenshotFile, WritersOfOneNameNeverInterleave) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vondrel-shot-race-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "same.png";
    constexpr std::size_t kSize = 256 * 1024;
    std::atomic<int> writing{4};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < 30; ++round) {
                EXPECT_TRUE(writeWholeFile(path, Bytes(kSize, static_cast<std::uint8_t>(i + 1))));
            }
            --writing;
        });
    }
    int looks = 0, bad = 0;
    while (writing.load() > 0 || looks == 0) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            continue;
        }
        const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++looks;
        if (read.size() != kSize || std::count(read.begin(), read.end(), read.front()) !=
                                        static_cast<std::ptrdiff_t>(kSize)) {
            ++bad;
        }
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(bad, 0) << "of " << looks << " looks";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vondrel
