/*
 * Tests two separate sets of cookie text functions, one for fetches and one for the request
 * object. Each collects cookies from reply headers and merges them into an older cookie string,
 * but their text formats and the order of merged cookies differ. Everything is string in, string
 * out, with no state between calls.
 */
#include "net/CookieText.h"

#include <gtest/gtest.h>

namespace vondrel::net {
namespace {

TEST(FetchCookies, CollectsSetCookieLinesOnly) {
    // Attributes after the first ";" are dropped. The header name must match in case and from the
    // start of the line, so "set-cookie" and "X-Set-Cookie" add nothing.
    std::string raw =
        "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; path=/\r\nContent-Type: text/html\r\n"
        "Set-Cookie: lang=zh\r\nset-cookie: lower=1; path=/\r\nX-Set-Cookie: no=1\r\n\r\n";
    EXPECT_EQ(fetchReplyCookies(raw), "sid=abc; lang=zh");
    EXPECT_EQ(fetchReplyCookies("HTTP/1.1 200 OK\r\n\r\n"), "");
    EXPECT_EQ(fetchReplyCookies(""), "");
}

TEST(FetchCookies, MergeTable) {
    struct Case {
        const char* oldCookies;
        const char* newCookies;
        const char* merged;
    };
    // New cookies come first, followed by old ones whose names the reply lacks. The value
    // "deleted" removes a cookie from both sides. Repeated cookies collapse into one, outer blanks
    // and a trailing ";" go, and an item without "=" such as "flag" is kept.
    for (const Case& c : {
             Case{"sid=old; uid=7", "sid=abc; lang=zh", "sid=abc; lang=zh; uid=7"},
             Case{"sid=old; uid=7", "sid=abc; lang=zh; uid=deleted", "sid=abc; lang=zh"},
             Case{"sid=old; uid=7;", "", "sid=old; uid=7"},
             Case{"  a=1; b=2  ", "a=1", "a=1; b=2"},
             Case{"flag; a=1", "a=2; a=2", "a=2; flag"},
             Case{"", "", ""},
         }) {
        EXPECT_EQ(fetchMergeCookies(c.oldCookies, c.newCookies), c.merged)
            << c.oldCookies << " + " << c.newCookies;
    }
}

TEST(RequestObjectCookies, CollectionAndLookup) {
    std::string headers =
        "Content-Type: text/html\r\nSet-Cookie: sid=abc; path=/\r\nSet-Cookie: lang=zh\r\n";
    // The blank before "sid" and the closing ";" belong to this format; the merge test below feeds
    // in the same string.
    EXPECT_EQ(requestObjectReplyCookies(headers), " sid=abc;lang=zh;");
    EXPECT_EQ(requestObjectReplyCookie(headers, "sid"), "abc");
    // The value stops at the end of its own line, not at a ";" of a later one.
    EXPECT_EQ(requestObjectReplyCookie("Set-Cookie: lang=zh\r\nSet-Cookie: a=1; p\r\n", "lang"),
              "zh");
    EXPECT_EQ(requestObjectReplyCookie(headers, "none"), "");
    EXPECT_EQ(requestObjectReplyCookies(""), "");
}

TEST(RequestObjectCookies, MergeKeepsOldOnlyWhenReplyLacksTheName) {
    EXPECT_EQ(requestObjectMergeCookies("sid=old; uid=7", " sid=abc;lang=zh;"),
              "sid=abc; lang=zh; uid=7");
    EXPECT_EQ(requestObjectMergeCookies("sid=old;uid=7", "uid=deleted;"), "sid=old");
    // With an empty reply the old string is still tidied: the empty item and the repeated a=1 go,
    // and the nameless "b" stays.
    EXPECT_EQ(requestObjectMergeCookies("a=1;;a=1; b", ""), "a=1; b");
}

}  // namespace
}  // namespace vondrel::net
