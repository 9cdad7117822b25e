/*
 * Follows a screenshot from device name to file on disk: looking up the name by address, cleaning
 * and shortening it, claiming a free file name and writing the bytes whole. The naming tests
 * compare returned strings and paths, while the file tests work in temporary folders with the
 * process id in their names, so that concurrent runs do not share one. Several tests count folder
 * entries, so a leftover file would fail them. Two tests race threads on one file name to check
 * that writes do not mix and claims do not collide.
 */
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
    // Replacement goes by character, not by byte: U+202E takes three bytes in UTF-8 but leaves a
    // single underscore.
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotNameComponent(c.name), c.expected) << c.name;
    }
}

TEST(ScreenshotName, PathJoinsNameStampAndExtension) {
    // The slash inside the device name becomes an underscore, so the name cannot add a folder
    // level. An empty name keeps the separator, and the file name then starts with "_".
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
    // The leading "a" shifts each three-byte character by one byte, so a cut at a fixed byte
    // offset could not fall on a boundary in both long names.
    for (const std::string& name : {longName, "a" + longName, std::string(1024, 'x')}) {
        const auto path = screenshotFilePath(dir, name, "1700000000000");
        const std::string file = path.filename().string();
        // The limit is in bytes. The ending "_1700000000000.png" takes 18 of the 255, leaving at
        // most 237 for the name.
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
    // Tested before use because building a path from a null pointer is undefined.
    if (home == nullptr || *home == '\0') {
        GTEST_SKIP() << "no HOME";
    }
    EXPECT_EQ(defaultScreenshotDir(), std::filesystem::path(home) / "Screenshot");
}

TEST(ScreenshotName, NameComesFromTheFirstRowWithTheExactAddress) {
    // Declared before the list so that it is destroyed after it.
    CriticalLock lock;
    DeviceList list(lock);
    auto add = [&](const std::string& ip, const std::string& name) {
        const int row = list.appendRow();
        list.setCellText(row, kColumnIp, ip);
        list.setCellText(row, kColumnName, name);
    };
    // This row comes first on purpose: a lookup by prefix would answer "eleven" for 127.0.0.1.
    add("127.0.0.11", "eleven");
    add("127.0.0.1", "one");
    add("127.0.0.1", "one again");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.1"), "one");
    EXPECT_EQ(deviceNameForIp(list, "127.0.0.11"), "eleven");
    // An unknown address gives an empty name, which screenshotFilePath accepts.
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
    // Two bytes replace ten, so old content left behind would show in the length. The leading zero
    // shows that data is written by size and not as a C string.
    ASSERT_TRUE(writeWholeFile(path, Bytes{0, 9}));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, (Bytes{0, 9}));
    ASSERT_TRUE(writeWholeFile(path, {}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    // A missing parent folder is not created; the write reports failure.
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
    // Counts writers still running. Each one lowers it after its last round, which lets the
    // reading loop end.
    std::atomic<int> writing{4};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&, i] {
            for (int round = 0; round < 30; ++round) {
                // Each writer fills the file with its own value, 1 to 4, so a file mixed from two
                // writers holds more than one value.
                EXPECT_TRUE(writeWholeFile(path, Bytes(kSize, static_cast<std::uint8_t>(i + 1))));
            }
            --writing;
        });
    }
    int looks = 0, bad = 0;
    // The second condition asks for at least one completed look, even if the writers finish before
    // the reader first opens the file.
    while (writing.load() > 0 || looks == 0) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            continue;
        }
        const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++looks;
        // The size is compared first, so front() is not reached when the file was read as empty. A
        // whole file has all its bytes equal to the first.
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

TEST(ScreenshotSave, OnlyAReplyWithThePngSignatureIsAScreenshot) {
    // The first eight bytes are the signature. The few that follow do not make a complete image,
    // yet the reply is accepted, since only the start is judged.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    struct Case {
        const char* what;
        Bytes bytes;
        bool expected;
    };
    const Case cases[] = {
        {"a PNG", png, true},
        {"the signature alone", Bytes(png.begin(), png.begin() + 8), true},
        {"nothing", {}, false},
        {"a cut signature", Bytes(png.begin(), png.begin() + 7), false},
        {"an HTML page", toBytes("<html><body>Bad request</body></html>"), false},
        {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, false},
        {"a text-mode copy", {0x89, 'P', 'N', 'G', '\n', 0x1A, '\n', 0}, false},
    };
    // The text-mode case is eight bytes long but has lost its carriage return, so it fails on
    // content and not on length.
    for (const Case& c : cases)
        EXPECT_EQ(isPngImage(c.bytes), c.expected) << c.what;
}

// Gives each test an empty folder. The path is the same for all tests in one process, so SetUp()
// clears it before creating it, in case an earlier run left files there.
class ScreenshotFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A file that cannot be opened reads as empty Bytes, so comparing with expected content also
    // catches a missing file.
    static Bytes read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vondrel-shot-save-" + std::to_string(::getpid()));
};

// A taken name is never reused: the next free one is numbered before the extension, and what
// was there stays as it was.
TEST_F(ScreenshotFolderTest, ATakenNameGetsTheNextNumberAndKeepsItsFile) {
    const auto path = dir / "iPhone_1700000000123.png";
    ASSERT_TRUE(writeWholeFile(path, Bytes{7}));
    ASSERT_TRUE(writeWholeFile(dir / "iPhone_1700000000123-2.png", Bytes{8}));
    EXPECT_EQ(claimFreeFileName(path), dir / "iPhone_1700000000123-3.png");
    // The claim above already occupies "-3", although nothing was written to it, so the same
    // request moves on to "-4".
    EXPECT_EQ(claimFreeFileName(path), dir / "iPhone_1700000000123-4.png");
    EXPECT_EQ(claimFreeFileName(dir / "other.png"), dir / "other.png");
    EXPECT_EQ(read(path), Bytes{7});
    EXPECT_EQ(read(dir / "iPhone_1700000000123-2.png"), Bytes{8});
    // An empty path is the failure result; the missing folder is not created.
    EXPECT_TRUE(claimFreeFileName(dir / "missing" / "x.png").empty());
}

// Claims racing for one name each get a name of their own.
TEST_F(ScreenshotFolderTest, RacingClaimsForOneNameGetDistinctNames) {
    constexpr int kClaimers = 8;
    // Sized before the threads start, so each thread assigns only its own element and no lock is
    // needed.
    std::vector<std::filesystem::path> claimed(kClaimers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClaimers; ++i)
        threads.emplace_back([&, i] { claimed[i] = claimFreeFileName(dir / "same.png"); });
    for (auto& thread : threads)
        thread.join();
    // Sorting brings equal paths together, which adjacent_find needs in order to spot a duplicate.
    std::sort(claimed.begin(), claimed.end());
    EXPECT_EQ(std::adjacent_find(claimed.begin(), claimed.end()), claimed.end());
    EXPECT_EQ(std::count(claimed.begin(), claimed.end(), std::filesystem::path()), 0);
    // A claim leaves a file behind, and that file is what reserves the name: eight claims, eight
    // entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), kClaimers);
}

// Five pictures of phones of one name saved at once: five files, each holding its own bytes.
TEST_F(ScreenshotFolderTest, FiveSavesOfOneNameGiveFiveFiles) {
    std::vector<std::filesystem::path> saved;
    for (std::uint8_t i = 0; i < 5; ++i)
        saved.push_back(saveScreenshotFile(dir, "iPhone", Bytes{0x89, 'P', i}));
    for (std::uint8_t i = 0; i < 5; ++i) {
        // An assertion that stops the test, because the checks below need a real path.
        ASSERT_FALSE(saved[i].empty());
        EXPECT_EQ(saved[i].parent_path(), dir);
        // With position 0, rfind is a starts-with test. The rest of the name is left open, as it
        // depends on the stamp and on a possible number.
        EXPECT_EQ(saved[i].filename().string().rfind("iPhone_", 0), 0u) << saved[i];
        EXPECT_EQ(read(saved[i]), (Bytes{0x89, 'P', i}));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);
    EXPECT_TRUE(saveScreenshotFile(dir / "missing", "iPhone", Bytes{1}).empty());
}

}  // namespace
}  // namespace vondrel
