#include "net/TextCharset.h"

#include <gtest/gtest.h>

namespace vondrel::net {
namespace {

TEST(TextCharset, ReplyBodiesByCharset) {
    struct Case {
        const char* charset;
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", "ok", "ok"},
        {"utf-8", "测试", "测试"},
        {"UTF8", "a\xff", "a\xEF\xBF\xBD"},  // invalid UTF-8 is marked
        {"gbk", "\xb2\xe2\xca\xd4", "测试"},
        {" GB2312 ", "\xb2\xe2\xca\xd4", "测试"},  // blanks and case do not matter
        {"cp936", "\x80", "€"},
        {"x-gbk", "\xb2\xff", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"iso-8859-1", "caf\xe9", "café"},
        {"latin1", "\xa0", "\u00a0"},
        // A charset without a converter here is read as UTF-8.
        {"big5", "\xa4\xa4", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"no-such-charset", "测试", "测试"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(charsetToUtf8(c.bytes, c.charset), c.text) << c.charset;
    }
}

TEST(TextCharset, CharsetOfAContentType) {
    EXPECT_EQ(contentTypeCharset("text/plain; charset=GBK"), "gbk");
    EXPECT_EQ(contentTypeCharset("text/html;charset=\"utf-8\"; q=1"), "utf-8");
    EXPECT_EQ(contentTypeCharset("application/json"), "");
}

}  // namespace
}  // namespace vondrel::net
