/*
 * Runs webFetch against a local capture server and checks both sides of the exchange: the requests
 * the server recorded, and the reply, headers, cookies and failure handed back through the
 * caller's WebFetchParams. Two tests come first that call the URL and header helpers directly,
 * without a server. Replies are scripted before a fetch and requests are read after it returns, in
 * order of arrival. Fetches that bring no cookies of their own share one store, so the fixture
 * empties it before each of its tests.
 */
#include "net/WebFetch.h"

#include <gtest/gtest.h>

#include "CaptureServer.h"
#include "ClientDefaults.h"
#include "NetTestSupport.h"
#include "StopWhenRequested.h"
#include "net/FetchHeaders.h"
#include "net/FetchUrlParts.h"
#include "net/HttpRequestObject.h"
#include "net/SocketGuard.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using test::CapturedRequest;
using test::CaptureServer;
using test::kFetchAgent;
using test::replyEnding;
using test::replyWith;
using test::ScriptedReply;
using testing_support::bytesOf;
using testing_support::Clock;
using Headers = test::HeaderList;

// Path and query only, so that a test can put a fixed address or the capture server's own host and
// port in front, and then expect this text back unchanged.
constexpr const char* kFrameTail =
    "/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1";

class WebFetchTest : public ::testing::Test {
  protected:
    // Cookies that one test's server set must not reach the next test's requests.
    void SetUp() override { clearWebFetchCookies(); }
};

// Only the host is lower-cased: Device.Example becomes device.example, while /Path/A?Q=B keeps its
// case. A missing port follows the scheme, 80 or 443, and a missing path becomes "/". With two
// ports, as in :81:82, the last one counts. A URL without a scheme is plain HTTP.
TEST(FetchUrlParts, SplitsCallerUrls) {
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string path;
        bool secure;
    };
    for (const Case& c : std::vector<Case>{
             {"192.168.100.23:46952/snapshot?ext=png&orient=0", "192.168.100.23", 46952,
              "/snapshot?ext=png&orient=0", false},
             {std::string("192.168.100.23:46952") + kFrameTail, "192.168.100.23", 46952, kFrameTail,
              false},
             {"http://Device.Example/Path/A?Q=B", "device.example", 80, "/Path/A?Q=B", false},
             {"https://device.example/x", "device.example", 443, "/x", true},
             {"HTTPS://device.example:8443", "device.example", 8443, "/", true},
             {"device.example", "device.example", 80, "/", false},
             {"http://device.example:81:82/x", "device.example", 82, "/x", false},
         }) {
        net::FetchUrlParts parts = net::fetchUrlParts(c.url);
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.secure, c.secure) << c.url;
    }
}

TEST(FetchHeaders, NormalisesCompletesAndChoosesTheAgent) {
    // The line without a colon is dropped, everything after the first colon is kept as written
    // (":a:b" gains no blank), and the result has no line break at its end.
    EXPECT_EQ(net::normaliseHeaderNames("cache-control: no-cache\r\nx-my-header:a:b\r\njunk\r\n"
                                        "accept: */*"),
              "Cache-Control: no-cache\r\nX-My-Header:a:b\r\nAccept: */*");
    // The last argument decides on the form Content-Type: it is added here and absent from the
    // next call, which passes false.
    EXPECT_EQ(net::completeHeaders("", "u", true),
              "Accept: */*\r\nReferer: u\r\nAccept-Language: zh-cn\r\n"
              "Content-Type: application/x-www-form-urlencoded");
    // Present headers are recognised whatever their case and keep their place and value, so only
    // Accept-Language is added.
    EXPECT_EQ(net::completeHeaders("referer: r\r\naccept: x", "u", false),
              "referer: r\r\naccept: x\r\nAccept-Language: zh-cn");
    // The "Cookie: " prefix is supplied only when the caller's text lacks it; both calls give the
    // same line.
    EXPECT_EQ(net::appendCookies("A: 1", "a=1"), "A: 1\r\nCookie: a=1");
    EXPECT_EQ(net::appendCookies("A: 1", "Cookie: a=1"), "A: 1\r\nCookie: a=1");
    EXPECT_EQ(net::chooseAgent("Accept: */*"), kFetchAgent);
    EXPECT_EQ(net::chooseAgent("Accept: */*\r\nUser-Agent:  mine/2 \r\nX: y"), "mine/2");
    // No line break can ride along in the agent.
    EXPECT_EQ(net::chooseAgent("X-Note: user-agent: odd\r\nInjected: 1"), "user-agent: odd");
}

// A header line that starts with a blank continues the one before it; one of blanks alone adds
// nothing, and a phone that sends one gets its reply read like any other.
TEST_F(WebFetchTest, FoldedHeaderLinesJoinTheLineBefore) {
    CaptureServer server;
    ScriptedReply folded;
    // The fold before "two" shrinks to a single blank. The line of blanks must not pass for the
    // empty line that ends the headers, or Content-Length would be taken for part of the body.
    folded.raw = "HTTP/1.1 200 OK\r\nX-Note: one\r\n\t two\r\n \t \r\nContent-Length: 2\r\n\r\nok";
    server.setDefaultReply(folded);
    WebFetchParams params;
    params.url = server.hostPort() + "/x";
    EXPECT_EQ(toText(webFetch(params)), "ok");
    // The text searched for spans both line breaks, so it also proves that nothing is left between
    // the two headers.
    EXPECT_NE(params.returnedHeaders.find("\r\nX-Note: one two\r\nContent-Length: 2\r\n"),
              std::string::npos)
        << params.returnedHeaders;
}

TEST_F(WebFetchTest, SchemelessUrlSendsExactlyTheSnapshotRequest) {
    CaptureServer server;
    // 0xFF cannot occur in UTF-8, so a reply put through a text conversion on the way would not
    // compare equal.
    server.setDefaultReply(replyWith("\xFF\xD8jpeg"));
    std::string url = server.hostPort() + kFrameTail;
    EXPECT_EQ(toText(webFetch(url)), "\xFF\xD8jpeg");
    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest request = server.requests()[0];
    EXPECT_EQ(request.requestLine, std::string("GET ") + kFrameTail + " HTTP/1.1");
    // The whole list is compared, so an extra header fails too. The Referer is the URL just as the
    // caller wrote it, without a scheme, and there is no Cookie because the store was emptied in
    // SetUp.
    Headers expected = {{"Host", server.hostPort()},
                        {"Accept", "*/*"},
                        {"Referer", url},
                        {"Accept-Language", "zh-cn"},
                        {"User-Agent", kFetchAgent}};
    EXPECT_EQ(request.headers, expected);
}

TEST_F(WebFetchTest, OutOfRangeMethodsSendGet) {
    CaptureServer server;
    // All three numbers end up as GET. The post text is set to show that such a request neither
    // sends it nor turns it into postBytes.
    for (int method : {9, -1, 0}) {
        WebFetchParams params;
        params.url = "http://" + server.hostPort() + "/m";
        params.method = method;
        params.postText = "ignored";
        webFetch(params);
        EXPECT_FALSE(params.postBytes.has_value());
    }
    ASSERT_EQ(server.requests().size(), 3u);
    for (const CapturedRequest& request : server.requests()) {
        EXPECT_EQ(request.requestLine, "GET /m HTTP/1.1");
        EXPECT_EQ(request.body, "");
    }
}

TEST_F(WebFetchTest, PostTextBecomesTheBodyAndThePostBytes) {
    CaptureServer server;
    WebFetchParams params;
    params.url = "http://" + server.hostPort() + "/form";
    params.method = 1;
    params.postText = "a=1";
    webFetch(params);
    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest request = server.requests()[0];
    EXPECT_EQ(request.requestLine, "POST /form HTTP/1.1");
    EXPECT_EQ(request.body, "a=1");
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The body made from the text is written back, so the caller can see the bytes that were sent.
    ASSERT_TRUE(params.postBytes.has_value());
    EXPECT_EQ(*params.postBytes, bytesOf("a=1"));
}

TEST_F(WebFetchTest, OtherVerbsCarryTheirBody) {
    CaptureServer server;
    // The numbers stand for the verbs listed below, in the same order. Both body fields are filled
    // to show that postBytes takes precedence over postText.
    for (int method : {3, 4, 5, 6}) {
        WebFetchParams params;
        params.url = "http://" + server.hostPort() + "/v";
        params.method = method;
        params.postBytes = bytesOf("bytes win");
        params.postText = "text loses";
        webFetch(params);
    }
    ASSERT_EQ(server.requests().size(), 4u);
    std::vector<std::string> verbs = {"PUT", "OPTIONS", "DELETE", "TRACE"};
    // Each fetch returns before the next one starts, so request i belongs to verb i. Unlike the
    // form post above, these get no Content-Type.
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        EXPECT_EQ(server.requests()[i].method, verbs[i]);
        EXPECT_EQ(server.requests()[i].body, "bytes win");
        EXPECT_EQ(server.requests()[i].headerCount("Content-Type"), 0u);
    }
}

TEST_F(WebFetchTest, HeadersAreNormalisedCompletedAndWrittenBack) {
    CaptureServer server;
    // The switch touches only the spelling of the caller's own names; the missing headers are
    // added in both rounds.
    for (bool normalise : {true, false}) {
        WebFetchParams params;
        params.url = "http://" + server.hostPort() + "/h";
        params.headers = "cache-control: no-cache";
        params.normaliseHeaders = normalise;
        webFetch(params);
        std::string first = normalise ? "Cache-Control: no-cache" : "cache-control: no-cache";
        // The caller's field receives the completed block, with neither the Host nor the default
        // agent in it.
        EXPECT_EQ(*params.headers, first + "\r\nAccept: */*\r\nReferer: " + params.url +
                                       "\r\nAccept-Language: zh-cn");
    }
    ASSERT_EQ(server.requests().size(), 2u);
    // Index 1, because Host is sent first.
    EXPECT_EQ(server.requests()[0].headerNames()[1], "Cache-Control");
    EXPECT_EQ(server.requests()[1].headerNames()[1], "cache-control");

    WebFetchParams bare;
    bare.url = "http://" + server.hostPort() + "/bare";
    bare.headers = "User-Agent: own/1";
    // With completion off, Accept, Referer and Accept-Language stay out. The exact list of names
    // below also shows that the caller's agent is sent once, not beside the default one.
    bare.completeHeaders = false;
    webFetch(bare);
    ASSERT_EQ(server.requests().size(), 3u);
    std::vector<std::string> names = {"Host", "User-Agent"};
    EXPECT_EQ(server.requests()[2].headerNames(), names);
    EXPECT_EQ(server.requests()[2].header("User-Agent"), "own/1");
}

TEST_F(WebFetchTest, SetCookieLinesAreCollectedAndMerged) {
    CaptureServer server;
    server.setDefaultReply(
        replyWith("body", {{"Set-Cookie", "sid=abc; path=/"}, {"Set-Cookie", "lang=zh"}}));
    WebFetchParams plain;
    plain.url = "http://" + server.hostPort() + "/c";
    plain.cookies = "";
    EXPECT_EQ(toText(webFetch(plain)), "body");
    // Attributes such as path are cut off, and the pairs are joined in the order the reply gave
    // them.
    EXPECT_EQ(plain.returnedCookies, "sid=abc; lang=zh");
    // Searching backwards from position 0 can match only at the very start, so the status line has
    // to come first.
    EXPECT_EQ(plain.returnedHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(plain.returnedHeaders.find("\r\nSet-Cookie: lang=zh\r\n"), std::string::npos);

    WebFetchParams merged;
    merged.url = "http://" + server.hostPort() + "/c";
    merged.cookies = "sid=old; uid=7";
    webFetch(merged);
    // The reply's cookies lead: sid=abc replaces sid=old, lang=zh is new, and uid=7, which the
    // reply did not mention, is kept at the end.
    EXPECT_EQ(*merged.cookies, "sid=abc; lang=zh; uid=7");
    EXPECT_EQ(merged.returnedCookies, "sid=abc; lang=zh; uid=7");
    // The merge happens after the reply, so the request itself still carried the old values.
    EXPECT_EQ(server.requests()[1].header("Cookie"), "sid=old; uid=7");

    server.setDefaultReply(replyWith("", {{"Set-Cookie", "sid=abc; path=/"},
                                          {"Set-Cookie", "lang=zh"},
                                          {"Set-Cookie", "uid=deleted"}}));
    // A cookie whose new value is "deleted" is removed by the merge: uid=7 disappears, and
    // uid=deleted is not stored in its place.
    WebFetchParams deleted;
    deleted.url = "http://" + server.hostPort() + "/c";
    deleted.cookies = "sid=old; uid=7";
    webFetch(deleted);
    EXPECT_EQ(*deleted.cookies, "sid=abc; lang=zh");

    WebFetchParams kept;
    kept.url = "http://" + server.hostPort() + "/c";
    kept.cookies = "sid=old";
    // Without merging, the caller's cookies stay as they were, although this reply sets sid again.
    kept.mergeCookies = false;
    webFetch(kept);
    EXPECT_EQ(*kept.cookies, "sid=old");
}

TEST_F(WebFetchTest, CallsWithoutCookiesShareOneStore) {
    CaptureServer server;
    // Only the first request gets this reply. The cookie it sets must then reach /b, even though
    // that URL is written without a scheme.
    server.queueReply(replyWith("first", {{"Set-Cookie", "store=1; path=/"}}));
    webFetch("http://" + server.hostPort() + "/a");
    webFetch(server.hostPort() + "/b");
    WebFetchParams own;
    own.url = "http://" + server.hostPort() + "/c";
    // Cookies given by the caller replace the store for that request: only mine=2 goes out, not
    // store=1 beside it.
    own.cookies = "mine=2";
    webFetch(own);
    clearWebFetchCookies();
    webFetch(server.hostPort() + "/d");
    ASSERT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(server.requests()[0].headerCount("Cookie"), 0u);
    EXPECT_EQ(server.requests()[1].header("Cookie"), "store=1");
    EXPECT_EQ(server.requests()[2].header("Cookie"), "mine=2");
    EXPECT_EQ(server.requests()[2].headerCount("Cookie"), 1u);
    EXPECT_EQ(server.requests()[3].headerCount("Cookie"), 0u);
}

TEST_F(WebFetchTest, HeaderTextPastTheBufferIsDroppedButTheBodyComesBack) {
    CaptureServer server;
    // The long line costs the whole header text, not just itself: a=1 is lost as well, so
    // returnedCookies ends up empty.
    server.setDefaultReply(
        replyWith("still here", {{"X-Long", std::string(5000, 'l')}, {"Set-Cookie", "a=1"}}));
    WebFetchParams params;
    params.url = "http://" + server.hostPort() + "/long";
    EXPECT_EQ(toText(webFetch(params)), "still here");
    EXPECT_EQ(params.returnedHeaders, "");
    EXPECT_EQ(params.returnedCookies, "");

    // The limit lies between the two sizes: 4000 characters in one header still fit, 5000 do not.
    server.setDefaultReply(replyWith("fits", {{"X-Long", std::string(4000, 'l')}}));
    WebFetchParams fits;
    fits.url = "http://" + server.hostPort() + "/long";
    webFetch(fits);
    EXPECT_NE(fits.returnedHeaders.find(std::string(4000, 'l')), std::string::npos);
}

TEST_F(WebFetchTest, RedirectsFollowUnlessAsked) {
    CaptureServer server;
    ScriptedReply moved = replyWith("moved", {{"Location", "/t"}});
    moved.status = 301;
    // Queued replies are used up in order: the 301 answers /a and the next one answers /t.
    server.queueReply(moved);
    server.queueReply(replyWith("landed"));
    EXPECT_EQ(toText(webFetch(server.hostPort() + "/a")), "landed");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/t");
    server.queueReply(moved);
    WebFetchParams stay;
    stay.url = server.hostPort() + "/a";
    stay.noRedirect = true;
    EXPECT_EQ(toText(webFetch(stay)), "moved");
    // Three requests in all, not four: the Location was not followed, and the body of the 301
    // itself came back.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(WebFetchTest, FailuresAnswerEmptyAndLeaveTheCaller) {
    // Not loopback: refused before anything is resolved or sent; outputs stay as they were.
    {
        // The gate lives only in this block, since the fetches further down need real sockets to
        // reach their server.
        net::SocketGate gate;  // and nothing could leave even if the guard let it through
        WebFetchParams refused;
        refused.url = "192.168.100.23:46952/snapshot?ext=png&orient=0";
        refused.method = 1;
        refused.cookies = "sid=1";
        refused.returnedCookies = "before";
        refused.headers = "x-a: 1";
        EXPECT_TRUE(webFetch(refused).empty());
        EXPECT_EQ(*refused.cookies, "sid=1");
        EXPECT_EQ(refused.returnedCookies, "before");
        EXPECT_FALSE(refused.postBytes.has_value());
        // Names are normalised before the refusal, but completion is not reached: no Accept or
        // Referer has been added.
        EXPECT_EQ(*refused.headers, "X-A: 1");
        EXPECT_EQ(refused.failure, net::RequestFailure::unreachable);
        // Zero attempts show that the refusal came before the socket layer and not from the gate.
        EXPECT_EQ(gate.attempts(), 0u);
    }

    for (auto ending : {ScriptedReply::Ending::reset, ScriptedReply::Ending::closeSilently,
                        ScriptedReply::Ending::endlessChunked}) {
        // A new server for each ending, so that the request count below starts at zero.
        CaptureServer server;
        server.setDefaultReply(replyEnding(ending));
        WebFetchParams params;
        params.url = server.hostPort() + "/x";
        params.returnedCookies = "before";
        EXPECT_TRUE(webFetch(params).empty());
        // Unlike the refused call, a request that was sent clears the old value even though it
        // fails.
        EXPECT_EQ(params.returnedCookies, "");
        // A single request also shows that a failed fetch is not tried again.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(WebFetchTest, StopTokenEndsAFetchInFlight) {
    CaptureServer server;
    server.setDefaultReply(replyEnding(ScriptedReply::Ending::hang));
    auto token = std::make_shared<StopToken>();
    // The callback holds the token by reference, so the token is declared first and outlives the
    // stopper.
    test::StopWhenRequested stopper(server, [&] { token->request(); });
    Bytes reply = webFetch(server.hostPort() + "/snapshot", token);
    // Taken straight after the return, before any check can add to the time.
    const double afterStop = stopper.secondsFromStopTo(Clock::now());
    EXPECT_TRUE(reply.empty());
    // The server never answers, so a return this soon has to come from the token. The time runs
    // from the stop, not from the start of the fetch.
    EXPECT_LT(afterStop, 3.0);
}

}  // namespace
}  // namespace vondrel
