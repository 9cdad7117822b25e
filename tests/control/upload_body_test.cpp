// The upload body and the script file reader: what goes into the JSON and what a file gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/ScriptFile.h"
#include "control/UploadBody.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

// Both separators count on any platform, and the last one of either kind wins:
// "/home/op\\mixed/last\\x.vdl" gives "x.vdl". A path that ends in a separator gives an empty
// name, not its folder's.
TEST(UploadFileName, TakesTheTextAfterTheLastSeparator) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"D:\\scripts\\main.lua", "main.lua"},
        {"/home/op/scripts/main.lua", "main.lua"},
        {"main.lua", "main.lua"},
        {"D:\\scripts\\", ""},
        {"/home/op/", ""},
        {"/home/op\\mixed/last\\x.vdl", "x.vdl"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uploadFileName(c.path), c.name) << c.path;
    }
}

TEST(UploadBody, OrdinaryNamesGoOutByteForByteWithTheBlankAfterTheComma) {
    // The body is compared as text because a JSON parser would accept it with or without the
    // blank.
    EXPECT_EQ(uploadBody("D:\\scripts\\main.lua", toBytes("abc")),
              "{\"filename\":\"main.lua\", \"data\":\"YWJj\"}");
    EXPECT_EQ(uploadBody("/x/empty.lua", {}), "{\"filename\":\"empty.lua\", \"data\":\"\"}");
    EXPECT_EQ(uploadBody("a", toBytes("a")), "{\"filename\":\"a\", \"data\":\"YQ==\"}");
    EXPECT_EQ(uploadBody("a", toBytes("ab")), "{\"filename\":\"a\", \"data\":\"YWI=\"}");
}

TEST(UploadBody, ChineseNamesArriveAsUtf8WhetherTypedInUtf8OrGbk) {
    const std::string utf8Name = "脚本一.lua";
    // The same name in GBK (code page 936): 脚 = BD C5, 本 = B1 BE, 一 = D2 BB.
    const std::string gbkName = "\xBD\xC5\xB1\xBE\xD2\xBB.lua";
    for (const std::string& name : {utf8Name, gbkName}) {
        // This parse throws on malformed UTF-8, so a GBK name that went out unconverted would fail
        // here before any comparison.
        const auto body = nlohmann::json::parse(uploadBody("/s/" + name, toBytes("x")));
        EXPECT_EQ(body.at("filename").get<std::string>(), utf8Name);
        EXPECT_EQ(body.at("data").get<std::string>(), "eA==");
    }
}

TEST(UploadBody, NamesThatWouldBreakTheJsonAreEscaped) {
    const struct {
        const char* name;
        const char* escaped;
    } cases[] = {
        {"a\"b.lua", "a\\\"b.lua"},
        {"tab\there.lua", "tab\\u0009here.lua"},
        // Holds the content placeholder's text: it must stay a name, not become Base64.
        {"文件内容.lua", "文件内容.lua"},
        {"文件名.lua", "文件名.lua"},
    };
    for (const auto& c : cases) {
        const std::string body = uploadBody(std::string("/dir/") + c.name, toBytes("abc"));
        EXPECT_EQ(body, std::string("{\"filename\":\"") + c.escaped + "\", \"data\":\"YWJj\"}");
        // The false argument makes a syntax error give a discarded value instead of an exception,
        // so the failing body can be printed.
        const auto parsed = nlohmann::json::parse(body, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << body;
        EXPECT_EQ(parsed.at("filename").get<std::string>(), c.name);
    }
    // A backslash in a path is a separator and never reaches the name, so its escape is checked on
    // jsonStringContent directly.
    EXPECT_EQ(jsonStringContent("back\\slash"), "back\\\\slash");
}

class ScriptFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vondrel-script-XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the caller reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

TEST_F(ScriptFileTest, ReadsTheWholeFileAsBytes) {
    const std::string content("line1\r\n\0\xff\x80 end", 14);
    const ScriptFileRead whole = readScriptFile(write("bin.lua", content));
    EXPECT_EQ(whole.problem, ScriptFileProblem::none);
    EXPECT_EQ(whole.bytes, toBytes(content));
    const ScriptFileRead empty = readScriptFile(write("zero.lua", ""));
    EXPECT_EQ(empty.problem, ScriptFileProblem::none) << "an empty file is a script to send";
    EXPECT_EQ(empty.bytes, Bytes{});
}

// A path that gives nothing to read is refused, never sent as an empty script.
TEST_F(ScriptFileTest, AnUnreadablePathIsRefusedNotEmpty) {
    std::vector<std::string> unreadable = {dir_ + "/missing.lua", dir_};
    const std::string forbidden = write("forbidden.lua", "print(1)");
    std::filesystem::permissions(forbidden, std::filesystem::perms::none);
    if (geteuid() != 0)  // root reads it all the same
        unreadable.push_back(forbidden);
    for (const std::string& path : unreadable) {
        const ScriptFileRead read = readScriptFile(path);
        EXPECT_EQ(read.problem, ScriptFileProblem::unreadable) << path;
        EXPECT_TRUE(read.bytes.empty()) << path;
    }
}

// A FIFO that no one writes to neither holds the open nor the read once the stop is raised.
TEST_F(ScriptFileTest, AFifoWithoutAWriterEndsAtTheStop) {
    const std::string fifo = dir_ + "/script.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StopToken::global().request();
    const ScriptFileRead read = readScriptFile(fifo);
    StopToken::global().reset();
    EXPECT_EQ(read.problem, ScriptFileProblem::stopped);
}

}  // namespace
}  // namespace vondrel
