#include "control/Utf8Path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "control/ScriptFile.h"

namespace vondrel {
namespace {

namespace fs = std::filesystem;

bool windowsPaths() {
    return fs::path::preferred_separator == '\\';
}

TEST(Utf8Path, NamesTheFileTheStandardUtf8PathNames) {
    struct Case {
        const char* utf8;
        const char8_t* standard;
    };
    const Case cases[] = {
        {"main.lua", u8"main.lua"},
        {"脚本.lua", u8"脚本.lua"},
        {"桌面/测试 脚本/第1个.vdl", u8"桌面/测试 脚本/第1个.vdl"},
        {"😀.lua", u8"😀.lua"},  // outside the BMP: a surrogate pair on Windows
        {"", u8""},
    };
    for (const Case& c : cases) {
        const fs::path path = pathFromUtf8(c.utf8);
        EXPECT_EQ(path, fs::path(c.standard)) << c.utf8;
        EXPECT_EQ(pathToUtf8(path), c.utf8) << c.utf8;
    }
}

TEST(Utf8Path, BytesThatAreNoUtf8) {
    // POSIX keeps a name's bytes; Windows names hold UTF-16, where such a byte has no place.
    const std::string name = pathToUtf8(pathFromUtf8("a\xff.lua"));
    EXPECT_EQ(name, windowsPaths() ? "a\xEF\xBF\xBD.lua" : "a\xff.lua");
}

class Utf8PathFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("vondrel-utf8-path-" + std::to_string(stamp));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    fs::path dir_;
};

TEST_F(Utf8PathFiles, ScriptFilesWithChineseNamesAreReadWhole) {
    const std::string path = pathToUtf8(dir_) + "/测试脚本.lua";
    const std::string content = "print('你好')\n";
    std::FILE* out = openFile(pathFromUtf8(path), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), out), content.size());
    ASSERT_EQ(std::fclose(out), 0);

    // The file carries the name the operator typed, not its bytes in some narrow code page.
    EXPECT_TRUE(fs::exists(dir_ / fs::path(u8"测试脚本.lua")));
    EXPECT_EQ(readScriptFile(path).bytes, toBytes(content));
}

TEST_F(Utf8PathFiles, WhatCannotBeReadGivesNoBytes) {
    EXPECT_EQ(openFile(dir_ / "missing.lua", "rb"), nullptr);
    EXPECT_EQ(readScriptFile(pathToUtf8(dir_) + "/不在.lua").problem,
              ScriptFileProblem::unreadable);
}

}  // namespace
}  // namespace vondrel
