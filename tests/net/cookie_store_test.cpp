/*
 * Tests the limits on stored cookies at two levels. First the bookkeeping alone: cookie lines are
 * parsed, stamped with ages and checked against limits, which yields the indexes to drop. Then the
 * live store: webFetch talks to local capture servers, and the Cookie header of a later request
 * shows what was kept. The store is shared by the whole process, so the fixture empties it around
 * each test and puts the default limits back.
 */
#include <gtest/gtest.h>

#include "CaptureServer.h"
#include "net/AsciiText.h"
#include "net/CookieBounds.h"
#include "net/CookieStore.h"
#include "net/WebFetch.h"

namespace vondrel::net {
namespace {

using test::CaptureServer;
using test::replyWith;

// Builds a cookie through the real parser. Expiry 0 marks a session cookie, so it is not taken as
// expired at time 1000. The line is well formed, so the result is dereferenced unchecked.
StoredCookie cookie(const std::string& host, const std::string& name, std::size_t valueBytes = 1) {
    const std::string line =
        host + "\tFALSE\t/\tFALSE\t0\t" + name + "\t" + std::string(valueBytes, 'v');
    return *readCookieLine(line, 1000);
}

TEST(CookieBounds, ReadsTheLibrarysLines) {
    auto plain = readCookieLine("127.0.0.5\tFALSE\t/\tFALSE\t0\tsid\tabc", 1000);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "127.0.0.5");
    // The size counts name and value: "sid" and "abc" make 3 + 3.
    EXPECT_EQ(plain->bytes, 6u);
    auto flagged = readCookieLine("#HttpOnly_.Example.COM\tTRUE\t/a\tTRUE\t5000\tsid\tabc", 1000);
    ASSERT_TRUE(flagged);
    // For grouping by host, the #HttpOnly_ prefix and the leading dot are removed and letters are
    // lowered. The original spelling is still kept for writing the line back.
    EXPECT_EQ(flagged->host, "example.com");
    // Only the expiry changes, from 5000 to 1, a moment long past. The other fields must stay byte
    // for byte so that the line still names the same cookie.
    EXPECT_EQ(expiredCookieLine(*flagged), "#HttpOnly_.Example.COM\tTRUE\t/a\tTRUE\t1\tsid\tabc");
    EXPECT_FALSE(readCookieLine("127.0.0.5\tFALSE\t/\tFALSE\t999\tsid\tabc", 1000));  // expired
    // Four fields are too few for a cookie line, so nothing is read.
    EXPECT_FALSE(readCookieLine("127.0.0.5\tFALSE\t/\tsid", 1000));
}

TEST(CookieBounds, NewCookiesAndNewValuesAreTheNewest) {
    CookieAges ages;
    std::vector<StoredCookie> first = {cookie("h", "a"), cookie("h", "b")};
    ages.stamp(first);
    EXPECT_LT(first[0].age, first[1].age);
    std::vector<StoredCookie> second = {cookie("h", "a", 2), cookie("h", "b"), cookie("h", "c")};
    // The same CookieAges must see both lists, because it tells new from known by what it stamped
    // before. A higher age means newer, and new entries are numbered in list order, so "c" ends
    // above the changed "a".
    ages.stamp(second);
    EXPECT_EQ(second[1].age, first[1].age);   // unchanged: as old as it was
    EXPECT_GT(second[0].age, second[1].age);  // a new value makes it new
    EXPECT_GT(second[2].age, second[0].age);
}

TEST(CookieBounds, OldestGoFirstPerHostBySizeAndAcrossHosts) {
    // Three cookies per host, 8 bytes per cookie, two hosts. "big" with 6 value bytes is 9 and
    // goes, while "ok" with 6 is exactly 8 and stays. In the last row host a owns the oldest
    // cookie but was fed again after b, so b is the host to go.
    const CookieLimits limits{3, 8, 2};
    struct Row {
        const char* what;
        std::vector<StoredCookie> cookies;
        std::vector<std::size_t> dropped;
    };
    const std::vector<Row> rows = {
        {"within every limit", {cookie("a", "x"), cookie("a", "y"), cookie("b", "x")}, {}},
        {"one host over its count",
         {cookie("a", "1"), cookie("a", "2"), cookie("a", "3"), cookie("a", "4"), cookie("a", "5")},
         {0, 1}},
        {"too big, whatever its age", {cookie("a", "big", 6), cookie("a", "ok", 6)}, {0}},
        {"too many hosts: the least recently fed goes whole",
         {cookie("a", "1"), cookie("b", "1"), cookie("a", "2"), cookie("c", "1")},
         {1}},
    };
    // Each row is copied because stamp() writes the ages into its cookies.
    for (Row row : rows) {
        CookieAges ages;
        ages.stamp(row.cookies);
        EXPECT_EQ(cookiesOverBounds(row.cookies, limits), row.dropped) << row.what;
    }
    // The product's limits: 1024 hosts of one cookie each fit, the 1025th evicts the first.
    std::vector<StoredCookie> many;
    for (int i = 0; i < 1025; ++i) {
        many.push_back(cookie("host" + std::to_string(i), "c"));
    }
    CookieAges ages;
    ages.stamp(many);
    EXPECT_EQ(cookiesOverBounds(many, CookieLimits{}), std::vector<std::size_t>{0});
    // Back to exactly 1024 hosts: the limit itself is allowed.
    many.pop_back();
    EXPECT_TRUE(cookiesOverBounds(many, CookieLimits{}).empty());
}

class CookieStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { clearWebFetchCookies(); }
    void TearDown() override {
        CookieStore::instance().setLimits(CookieLimits{});
        clearWebFetchCookies();
    }
};

// Gives the cookie names of a request in the order sent, cutting each item at its "=". Empty items
// are skipped, so a request without cookies gives an empty list.
std::vector<std::string> sentCookies(const test::CapturedRequest& request) {
    std::vector<std::string> names;
    for (const std::string& item : splitAll(request.header("Cookie"), "; ")) {
        if (!item.empty()) {
            names.push_back(item.substr(0, item.find('=')));
        }
    }
    return names;
}

TEST_F(CookieStoreTest, APhoneFloodingCookiesKeepsOnlyItsNewestFifty) {
    CaptureServer server;
    for (int i = 0; i < 60; ++i) {
        server.queueReply(replyWith("x", {{"Set-Cookie", "c" + std::to_string(i) + "=v"}}));
    }
    // One fetch more than there are cookies: a cookie set by a reply shows only in the next
    // request, so the 61st carries the state after all 60. With 50 kept, c0 to c9 are gone.
    for (int i = 0; i < 61; ++i) {
        webFetch(server.hostPort() + "/snapshot");
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 61u);
    const std::vector<std::string> last = sentCookies(requests.back());
    EXPECT_EQ(last.size(), 50u);
    for (int i = 0; i < 60; ++i) {
        const bool kept =
            std::find(last.begin(), last.end(), "c" + std::to_string(i)) != last.end();
        EXPECT_EQ(kept, i >= 10) << i;
    }
}

TEST_F(CookieStoreTest, ACookieOverFourKilobytesIsNotKept) {
    CaptureServer server;
    // Name and value together may reach 4096 bytes: "big" has 3 + 4094 = 4097 and is refused,
    // "fits" has 4 + 4092 = 4096 and stays.
    server.queueReply(replyWith("x", {{"Set-Cookie", "big=" + std::string(4094, 'b')},
                                      {"Set-Cookie", "fits=" + std::string(4092, 'f')}}));
    webFetch(server.hostPort() + "/a");
    webFetch(server.hostPort() + "/b");
    EXPECT_EQ(sentCookies(server.requests()[1]), std::vector<std::string>{"fits"});
}

TEST_F(CookieStoreTest, TooManyHostsDropTheLeastRecentlyFed) {
    CookieStore::instance().setLimits(CookieLimits{50, 4096, 2});
    std::vector<std::unique_ptr<CaptureServer>> hosts;
    for (int i = 0; i < 3; ++i) {
        // Cookies are told apart by host and not by port, so servers that differed only in their
        // port would count as one host here.
        auto servers = test::captureServersOnPorts({46952});
        servers[0]->setDefaultReply(
            replyWith("x", {{"Set-Cookie", "h" + std::to_string(i) + "=v"}}));
        hosts.push_back(std::move(servers[0]));
    }
    // The third host's cookie exceeds the limit of two hosts, and the first host, fed longest ago,
    // loses its own.
    for (auto& host : hosts) {
        webFetch(host->hostPort() + "/first");
    }
    for (auto& host : hosts) {
        // The second round must set no cookies: a new h0 would push out h1 before the second host
        // is asked.
        host->setDefaultReply(replyWith("x"));
        webFetch(host->hostPort() + "/second");
    }
    EXPECT_TRUE(sentCookies(hosts[0]->requests()[1]).empty());
    EXPECT_EQ(sentCookies(hosts[1]->requests()[1]), std::vector<std::string>{"h1"});
    EXPECT_EQ(sentCookies(hosts[2]->requests()[1]), std::vector<std::string>{"h2"});
}

}  // namespace
}  // namespace vondrel::net
