#include <gtest/gtest.h>

#include <string>

#include "control/AnsiToUtf8.h"
#include "control/Base64.h"
#include "control/BrightnessLevel.h"
#include "control/ReplyText.h"
#include "control/TextBetween.h"

namespace vondrel {
namespace {

TEST(TextBetween, MessageExtraction) {
    struct Case {
        const char* reply;
        const char* message;
    };
    const Case cases[] = {
        {R"({"code":0,"message":"ok"})", "ok"},
        {R"({"code":0,"message": "ok"})", ""},      // blank after the colon
        {R"({"message":"say \"hi\""})", "say \\"},  // ends just after the backslash
        {R"({"message":""})", ""},
        {R"({"message":"unterminated)", ""},
        {R"({"Message":"case"})", ""},
        {R"({"message":"first"},{"message":"second"})", "first"},
        {"", ""},
        {R"({"message":"脚本已停止"})", "脚本已停止"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replyMessage(c.reply), c.message) << c.reply;
    }
}

TEST(TextBetween, MarkersAndQuoteWord) {
    EXPECT_EQ(textBetween("a<b>c", "<", ">"), "b");
    EXPECT_EQ(textBetween("a<>c", "<", ">"), "");
    EXPECT_EQ(textBetween("a<b", "<", ">"), "");
    EXPECT_EQ(textBetween("a>b<c", "<", ">"), "");  // the end is searched after the start
    EXPECT_EQ(textBetween("xx", "x", "x"), "");
    EXPECT_EQ(textBetween(R"({"name":"dev1"})", "#引号name#引号:#引号", "#引号"), "dev1");
    // The word stands for a quote only inside the markers, not in the text.
    EXPECT_EQ(textBetween("#引号v#引号", "\"", "\""), "");
}

TEST(Base64, StandardEncoding) {
    struct Case {
        const char* bytes;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(toBytes(c.bytes)), c.encoded) << c.bytes;
    }
    // Every bit pattern: the high bits, the "+/" end of the alphabet, zero bytes.
    EXPECT_EQ(base64Encode(Bytes{0xff, 0xfe, 0xfd}), "//79");
    EXPECT_EQ(base64Encode(Bytes{0xfb, 0xef, 0xbe}), "++++");
    EXPECT_EQ(base64Encode(Bytes{0, 0, 0, 0}), "AAAAAA==");
    Bytes large(1000, 0x5a);
    std::string encoded = base64Encode(large);
    EXPECT_EQ(encoded.size(), 4u * 334u);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.substr(encoded.size() - 4), "Wg==");
}

TEST(BrightnessLevel, TextsForEverySliderPosition) {
    const char* texts[] = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"};
    for (int position = 1; position <= 10; ++position) {
        float level = brightnessLevel(position);
        EXPECT_EQ(brightnessLevelText(level), texts[position - 1]) << position;
    }
    EXPECT_EQ(brightnessBody(brightnessLevel(7)), "{\"level\":0.7}");
    EXPECT_EQ(brightnessBody(brightnessLevel(10)), "{\"level\":1}");
    EXPECT_EQ(brightnessLevelText(0.123456789f), "0.123457");
}

TEST(ReplyText, StopsAtTheFirstZeroByte) {
    EXPECT_EQ(replyText({}), "");
    EXPECT_EQ(replyText(toBytes("ok")), "ok");
    Bytes withZero{'a', 'b', 0, 'c'};
    EXPECT_EQ(replyText(withZero), "ab");
    EXPECT_EQ(replyText(Bytes{0, 'x'}), "");
    Bytes gbk{0xb2, 0xe2, 0xca, 0xd4};  // bytes pass unconverted
    EXPECT_EQ(replyText(gbk), "\xb2\xe2\xca\xd4");
}

TEST(ReplyText, DisplayDecodesUtf8ThenGbk) {
    struct Case {
        const char* bytes;
        const char* shown;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"测试机01", "测试机01"},  // UTF-8 stays
        {"\xb2\xe2\xca\xd4\xbb\xfa"
         "01",
         "测试机01"},   // GBK is decoded
        {"\x80", "€"},  // the code page's euro sign
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                     // no GBK character starts with 0xff
        {"\xb2", "\xEF\xBF\xBD"},  // a lead byte cut off at the end
        {"\xed\xa0\x80", "頎€"},   // a UTF-8 surrogate form is GBK text
    };
    for (const Case& c : cases) {
        std::string shown = replyDisplayText(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.bytes;
        EXPECT_TRUE(isValidUtf8(shown)) << c.bytes;
    }
}

TEST(AnsiToUtf8, FileNames) {
    EXPECT_TRUE(ansiToUtf8("").empty());
    EXPECT_EQ(ansiToUtf8("main.lua"), toBytes("main.lua"));
    EXPECT_EQ(ansiToUtf8("脚本.lua"), toBytes("脚本.lua"));
    EXPECT_EQ(ansiToUtf8("\xbd\xc5\xb1\xbe.lua"), toBytes("脚本.lua"));  // GBK name
}

TEST(AnsiToUtf8, Utf8ToGbkKeepsWhatGbkCannotHold) {
    EXPECT_EQ(utf8ToGbk("脚本.lua"), std::optional<std::string>("\xbd\xc5\xb1\xbe.lua"));
    EXPECT_EQ(utf8ToGbk(""), std::optional<std::string>(""));
    // An emoji has no GBK form and a stray byte is no UTF-8: both keep their bytes, in place.
    EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80\x80李"),
              std::optional<std::string>("a\xF0\x9F\x98\x80\x80\xc0\xee"));
}

TEST(AnsiToUtf8, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8("plain"));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE6\xB5"));          // cut short
    EXPECT_FALSE(isValidUtf8("\x80"));
}

}  // namespace
}  // namespace vondrel
