/*
 * Runs HttpRequestObject against scripted loopback servers and checks both what arrives on the
 * wire and what the caller gets back. Most tests script a reply, fill an AccessParams, call access
 * and compare the captured request; access also writes results such as the completed address and
 * the merged cookies into the same parameters. Others go through open, the header setters and send
 * as separate steps. An empty reply stands for failure, so tests that need the cause read
 * lastFailure and lastComError. The global stop token and the environment belong to the whole
 * process, so a test that changes them undoes it before its checks.
 */
#include "net/HttpRequestObject.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "CaptureServer.h"
#include "ClientDefaults.h"
#include "NetTestSupport.h"
#include "StopWhenRequested.h"
#include "net/SocketGuard.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using test::CapturedRequest;
using test::CaptureServer;
using test::kRequestAccept;
using test::kRequestAgent;
using test::replyEnding;
using test::replyWith;
using test::ScriptedReply;
using testing_support::bytesOf;
using testing_support::Clock;
using testing_support::closedPort;
using testing_support::compressed;
using testing_support::secondsSince;
using Headers = test::HeaderList;

// A new request object for each call, so no state of the object passes from one access to the
// next. The parameters are taken by reference because callers read back what access wrote into
// them.
Bytes accessOnce(AccessParams& params) {
    HttpRequestObject request;
    return request.access(params);
}

// The header list is compared as a whole, so an additional header, a missing one or a changed
// order fails the test. With no address given for it, Referer is the request's own address.
TEST(HttpRequestObject, GetCarriesExactlyTheDefaultHeadersInOrder) {
    CaptureServer server;
    server.setDefaultReply(replyWith("{\"message\":\"ok\"}"));
    AccessParams params;
    params.url = server.hostPort() + "/recycle";
    EXPECT_EQ(toText(accessOnce(params)), "{\"message\":\"ok\"}");
    // The address was given without a scheme; access writes the completed one back into the
    // parameters.
    EXPECT_EQ(params.url, "http://" + server.hostPort() + "/recycle");

    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest request = server.requests()[0];
    EXPECT_EQ(request.requestLine, "GET /recycle HTTP/1.1");
    Headers expected = {{"Host", server.hostPort()},
                        {"Accept", kRequestAccept},
                        {"Accept-Language", "zh-cn"},
                        {"Referer", "http://" + server.hostPort() + "/recycle"},
                        {"User-Agent", kRequestAgent}};
    EXPECT_EQ(request.headers, expected);
    EXPECT_EQ(request.body, "");
}

TEST(HttpRequestObject, PostWithEmptyBodyIsStillAFormPost) {
    CaptureServer server;
    AccessParams params;
    params.url = server.hostPort() + "/deviceinfo";
    // The body is optional: set but empty makes a POST with Content-Length 0, while one that is
    // not set makes a GET.
    params.body = Bytes{};
    accessOnce(params);
    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest request = server.requests()[0];
    EXPECT_EQ(request.requestLine, "POST /deviceinfo HTTP/1.1");
    Headers expected = {
        {"Host", server.hostPort()},   {"Accept", kRequestAccept},
        {"Accept-Language", "zh-cn"},  {"Referer", "http://" + server.hostPort() + "/deviceinfo"},
        {"User-Agent", kRequestAgent}, {"Content-Type", "application/x-www-form-urlencoded"},
        {"Content-Length", "0"}};
    EXPECT_EQ(request.headers, expected);
}

// Names and values from the block are trimmed, so "X-Extra :  two words " goes out as X-Extra with
// "two words", and a line without a colon is left out. A header given in the block takes the place
// of the default with the same name.
TEST(HttpRequestObject, HeaderBlockReplacesTheFormContentType) {
    CaptureServer server;
    AccessParams params;
    params.url = server.hostPort() + "/system/reboot";
    params.body = bytesOf("{\r\n \r\n \r\n}");
    params.headers = "  Content-Type: application/json \r\nX-Extra :  two words \r\nno colon here";
    accessOnce(params);
    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest request = server.requests()[0];
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("x-extra"), "two words");
    EXPECT_EQ(request.body, "{\r\n \r\n \r\n}");
    // Searches the raw request as well, so a form type sent under some other header or spelling
    // would also be found.
    EXPECT_EQ(request.raw.find("x-www-form-urlencoded"), std::string::npos);
    // Block headers go first, the remaining defaults after them.
    std::vector<std::string> names = request.headerNames();
    std::vector<std::string> expected = {"Host",       "Content-Type",    "X-Extra",
                                         "Accept",     "Accept-Language", "Referer",
                                         "User-Agent", "Content-Length"};
    EXPECT_EQ(names, expected);
}

// libcurl adds an Expect header to large posts by itself and then waits for the server's go-ahead,
// so it has to be suppressed.
TEST(HttpRequestObject, LargeBodyGoesOutWholeWithoutExpect) {
    CaptureServer server;
    std::string big(3 * 1024 * 1024, 'b');
    // A zero byte inside the body shows that its length is taken from the size and not from a
    // terminator.
    big[12345] = '\0';
    AccessParams params;
    params.url = server.hostPort() + "/spawn";
    params.body = bytesOf(big);
    accessOnce(params);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, big);
    EXPECT_EQ(server.requests()[0].headerCount("Expect"), 0u);
    EXPECT_EQ(server.requests()[0].headerCount("Accept"), 1u);
}

TEST(HttpRequestObject, OpenNormalisesAndSplitsUrlsWithoutSending) {
    struct Case {
        std::string given;
        std::string opened;
        std::string scheme;
        std::string host;
        int port;
    };
    for (const Case& c : std::vector<Case>{
             {" 192.168.100.7:46952/recycle ", "http://192.168.100.7:46952/recycle", "http://",
              "192.168.100.7", 46952},
             {"HTTP://192.168.100.7:46952/x", "HTTP://192.168.100.7:46952/x", "http://",
              "192.168.100.7", 46952},
             {"https://device.example/a", "https://device.example/a", "https://", "device.example",
              443},
             {"Https://device.example:8443", "Https://device.example:8443", "https://",
              "device.example", 8443},
             {"192.168.100.7", "http://192.168.100.7", "http://", "192.168.100.7", 80},
             {"192.168.100.7:10/x", "http://192.168.100.7:10/x", "http://", "192.168.100.7", 80},
             {"192.168.100.7:11/x", "http://192.168.100.7:11/x", "http://", "192.168.100.7", 11},
         }) {
        HttpRequestObject request;
        // open rewrites the string it is given, so the row's text is copied first.
        std::string url = c.given;
        request.open(url, "post");
        EXPECT_EQ(url, c.opened) << c.given;
        EXPECT_EQ(request.url(), c.opened);
        EXPECT_EQ(request.referer(), c.opened);
        EXPECT_EQ(request.urlScheme(), c.scheme) << c.given;
        EXPECT_EQ(request.urlHost(), c.host) << c.given;
        EXPECT_EQ(request.urlPort(), c.port) << c.given;
    }
}

// The guard turns down an address outside the loopback before a socket is tried. The caller gets
// unreachable with -1, a number that is not one of libcurl's codes.
TEST(HttpRequestObject, GuardRefusesOtherHostsWithoutSending) {
    net::SocketGate gate;  // nothing could leave even if the guard let the request through
    HttpRequestObject request;
    AccessParams params;
    params.url = "192.168.100.7:46952/recycle";
    auto start = Clock::now();
    EXPECT_TRUE(request.access(params).empty());
    EXPECT_EQ(request.lastComError(), -1);
    EXPECT_EQ(request.lastFailure(), net::RequestFailure::unreachable);
    // A refusal takes no time; a run near the bound would mean that a connection was being waited
    // for.
    EXPECT_LT(secondsSince(start), 5.0);
    // The address is completed before the guard decides, so the caller sees the full form even for
    // a refused request.
    EXPECT_EQ(params.url, "http://192.168.100.7:46952/recycle");
    EXPECT_EQ(gate.attempts(), 0u);
}

TEST(HttpRequestObject, UpperCaseSchemeIsNotPrefixedAgain) {
    CaptureServer server;
    AccessParams params;
    params.url = "HTTP://" + server.hostPort() + "/respring";
    accessOnce(params);
    EXPECT_EQ(params.url, "HTTP://" + server.hostPort() + "/respring");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].requestLine, "GET /respring HTTP/1.1");
    // Referer repeats the address in the caller's own spelling, capitals included.
    EXPECT_EQ(server.requests()[0].header("Referer"), params.url);
}

TEST(HttpRequestObject, EmptyUrlSendsNothing) {
    AccessParams params;
    EXPECT_TRUE(accessOnce(params).empty());
    EXPECT_EQ(params.url, "");
}

// The encoding is chosen by the reply's header, in whatever case it is written. A row with an
// empty name sends no Content-Encoding at all, and its body must come back untouched.
TEST(HttpRequestObject, ContentEncodingsAreDecodedByName) {
    const std::string text = "{\"message\":\"decoded\"}";
    struct Case {
        std::string encoding;
        std::string wire;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"gzip", compressed(text, true), text},
             {"GZIP", compressed(text, true), text},
             {"deflate", compressed(text, false), text},
             {"identity", text, text},
             {"", text, text},
         }) {
        CaptureServer server;
        Headers headers;
        if (!c.encoding.empty()) {
            headers.emplace_back("Content-Encoding", c.encoding);
        }
        server.setDefaultReply(replyWith(c.wire, headers));
        AccessParams params;
        params.url = server.hostPort() + "/x";
        EXPECT_EQ(toText(accessOnce(params)), c.expected) << c.encoding;
        ASSERT_EQ(server.requests().size(), 1u);
        // The request never offers an encoding, yet a server that encodes anyway is still
        // understood.
        EXPECT_EQ(server.requests()[0].headerCount("Accept-Encoding"), 0u);
    }
}

TEST(HttpRequestObject, NoDecodeAndStripZeroBytes) {
    CaptureServer server;
    // The length 5 is needed: without it the string would end at the first zero byte and hold only
    // "a".
    std::string wire = compressed(std::string("a\0b\0c", 5), true);
    server.setDefaultReply(replyWith(wire, {{"Content-Encoding", "gzip"}}));
    AccessParams raw;
    raw.url = server.hostPort() + "/x";
    raw.noDecode = true;
    EXPECT_EQ(toText(accessOnce(raw)), wire);
    AccessParams stripped;
    stripped.url = server.hostPort() + "/x";
    // The zero bytes are taken out of the decoded text. Taking them from the gzip stream instead
    // would damage it before it could be read.
    stripped.stripZeroBytes = true;
    EXPECT_EQ(toText(accessOnce(stripped)), "abc");
}

TEST(HttpRequestObject, DamagedOrOversizedEncodedBodiesAnswerEmpty) {
    // One row cuts this stream in half, another takes off just three bytes. A gzip stream ends
    // with eight bytes of checksum and length, so the second still has all its data and must be
    // refused for its incomplete end alone.
    const std::string gz = compressed(std::string(200000, 'z'), true);
    // A body that expands past the cap: about 64 KiB of gzip that would decode to 65 MiB.
    const std::string bomb = compressed(std::string(kMaxBodyBytes + 1024 * 1024, '\0'), true);
    // Makes sure that the bomb is small on the wire, so it is the decoded size and not the
    // received one that goes over the cap.
    ASSERT_LT(bomb.size(), 1024u * 1024u);
    struct Case {
        std::string wire;
        net::RequestFailure failure;
        int error;
    };
    for (const Case& c : std::vector<Case>{
             {gz.substr(0, gz.size() / 2), net::RequestFailure::other, CURLE_BAD_CONTENT_ENCODING},
             {gz.substr(0, gz.size() - 3), net::RequestFailure::other, CURLE_BAD_CONTENT_ENCODING},
             {"not gzip at all", net::RequestFailure::other, CURLE_BAD_CONTENT_ENCODING},
             {bomb, net::RequestFailure::tooLarge, CURLE_FILESIZE_EXCEEDED},
         }) {
        CaptureServer server;
        server.setDefaultReply(replyWith(c.wire, {{"Content-Encoding", "gzip"}}));
        AccessParams params;
        params.url = server.hostPort() + "/x";
        HttpRequestObject request;
        EXPECT_TRUE(request.access(params).empty()) << c.wire.size();
        EXPECT_EQ(request.lastFailure(), c.failure) << c.wire.size();
        EXPECT_EQ(request.lastComError(), c.error) << c.wire.size();
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// lastFailure gives the general reason and lastComError the exact number. The number is -1 when
// the address is turned down before libcurl is asked, and a libcurl code in the other rows.
TEST(HttpRequestObject, EveryFailureLeavesItsErrorNumber) {
    CaptureServer trickle;
    trickle.setDefaultReply(replyEnding(ScriptedReply::Ending::trickle));
    CaptureServer unused;
    // A handle already running in another multi handle cannot be started by the request.
    CURL* busy = curl_easy_init();
    CURLM* elsewhere = curl_multi_init();
    ASSERT_EQ(curl_multi_add_handle(elsewhere, busy), CURLM_OK);
    struct Case {
        const char* what;
        std::string url;
        void* handle;
        net::RequestFailure failure;
        int error;
    };
    for (const Case& c : std::vector<Case>{
             {"empty url", "", nullptr, net::RequestFailure::badAddress, -1},
             {"nothing listens", "127.0.0.1:" + std::to_string(closedPort()) + "/x", nullptr,
              net::RequestFailure::refused, CURLE_COULDNT_CONNECT},
             {"trickling past the time-out", trickle.hostPort() + "/x", nullptr,
              net::RequestFailure::timedOut, CURLE_OPERATION_TIMEDOUT},
             {"handle that cannot be started", unused.hostPort() + "/x", busy,
              net::RequestFailure::other, CURLE_FAILED_INIT},
         }) {
        HttpRequestObject request;
        AccessParams params;
        params.url = c.url;
        // Set for all rows but meant for the trickle, which would otherwise run on until the
        // longer default limits end it.
        params.timeoutMs = 1000;
        params.comObject = c.handle;
        EXPECT_TRUE(request.access(params).empty()) << c.what;
        EXPECT_EQ(request.lastFailure(), c.failure) << c.what;
        EXPECT_EQ(request.lastComError(), c.error) << c.what;
    }
    EXPECT_TRUE(unused.requests().empty());
    // The handle is taken out of the multi handle before either is cleaned up, the order libcurl
    // expects. That it is still here to be cleaned up also relies on the request having left a
    // handle it does not own alone.
    curl_multi_remove_handle(elsewhere, busy);
    curl_multi_cleanup(elsewhere);
    curl_easy_cleanup(busy);
}

// noteHeaderName only records that a header is taken care of, so its default is held back. Nothing
// is sent in its place here, which is why the count is zero and not one. The name matches in any
// case.
TEST(HttpRequestObject, NotingAHeaderNameLeavesTheCallersText) {
    struct Case {
        std::string name;
        const char* suppressed;  // the default that no longer goes out
    };
    for (const Case& c : std::vector<Case>{{"CONTENT-TYPE", "Content-Type"},
                                           {"accept", "Accept"},
                                           {"User-Agent", "User-Agent"},
                                           {"ReFeReR", "Referer"}}) {
        CaptureServer server;
        HttpRequestObject request;
        std::string url = server.hostPort() + "/x";
        request.open(url, "POST");
        // Passed as a named string so that a change made to it, such as lowering its case for the
        // comparison, would show in the next check.
        std::string name = c.name;
        request.noteHeaderName(name);
        EXPECT_EQ(name, c.name);
        // A POST, so that the form Content-Type would be among the defaults and its absence means
        // something.
        request.send(Bytes{});
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].headerCount(c.suppressed), 0u) << c.name;
        EXPECT_EQ(server.requests()[0].headerCount("Accept-Language"), 1u) << c.name;
    }
}

TEST(HttpRequestObject, EndlessBodyStopsAtTheCap) {
    CaptureServer server;
    // This body has no announced length and no end, so the cap has to be applied while the bytes
    // come in; waiting for the whole reply would never finish.
    server.setDefaultReply(replyEnding(ScriptedReply::Ending::endlessChunked));
    AccessParams params;
    params.url = server.hostPort() + "/snapshot";
    EXPECT_TRUE(accessOnce(params).empty());

    CaptureServer sized;
    sized.setDefaultReply(replyWith(std::string(kMaxBodyBytes + 1, 's')));
    AccessParams over;
    over.url = sized.hostPort() + "/x";
    EXPECT_TRUE(accessOnce(over).empty());
}

TEST(HttpRequestObject, BodyExactlyAtTheCapIsKept) {
    CaptureServer server;
    // The counterpart of the body one byte over: the cap itself is still allowed.
    server.setDefaultReply(replyWith(std::string(kMaxBodyBytes, 'k')));
    AccessParams params;
    params.url = server.hostPort() + "/x";
    EXPECT_EQ(accessOnce(params).size(), kMaxBodyBytes);
}

TEST(HttpRequestObject, OneMillisecondTimeoutsStillReachTheServer) {
    CaptureServer server;
    ScriptedReply slowish = replyWith("{\"data\":{}}");
    // Far longer than the 1 ms asked for but well within the floor of about a second to which the
    // time-out is raised, so the reply must arrive.
    slowish.delay = std::chrono::milliseconds(150);
    server.setDefaultReply(slowish);
    AccessParams params;
    params.url = server.hostPort() + "/deviceinfo";
    params.body = Bytes{};
    params.timeoutMs = 1;
    EXPECT_EQ(toText(accessOnce(params)), "{\"data\":{}}");
}

TEST(HttpRequestObject, WithoutTimeoutsASlowReplyOutlastsTheFloor) {
    CaptureServer server;
    ScriptedReply slow = replyWith("late but fine");
    // Lies between the two limits: longer than the floor, so the request asking for 1 ms fails,
    // and shorter than the defaults, so the one that sets nothing succeeds.
    slow.delay = std::chrono::milliseconds(2500);
    server.setDefaultReply(slow);
    AccessParams defaults;
    defaults.url = server.hostPort() + "/x";
    EXPECT_EQ(toText(accessOnce(defaults)), "late but fine");
    AccessParams floored;
    floored.url = server.hostPort() + "/x";
    floored.timeoutMs = 1;
    EXPECT_TRUE(accessOnce(floored).empty());
}

// A handle given through comObject is borrowed: the request uses it and must not clean it up. The
// first object is destroyed at the end of its block, and a second exchange on the same handle then
// shows that it survived.
TEST(HttpRequestObject, AttachedHandleIsUsedAndLeftToItsOwner) {
    CaptureServer server;
    server.setDefaultReply(replyWith("attached"));
    CURL* handle = curl_easy_init();
    ASSERT_NE(handle, nullptr);
    {
        HttpRequestObject request;
        AccessParams params;
        params.url = server.hostPort() + "/x";
        params.comObject = handle;
        EXPECT_EQ(toText(request.access(params)), "attached");
        EXPECT_EQ(request.getComObject(), handle);
    }
    // Still ours to use and to clean up.
    HttpRequestObject again;
    AccessParams params;
    params.url = server.hostPort() + "/y";
    params.comObject = handle;
    EXPECT_EQ(toText(again.access(params)), "attached");
    // The second request object still exists here and is destroyed after the handle, so its
    // destructor must not touch a handle it only borrowed.
    curl_easy_cleanup(handle);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpRequestObject, SilentServerCostsAboutTheFlooredTimeout) {
    CaptureServer server;
    server.setDefaultReply(replyEnding(ScriptedReply::Ending::hang));
    AccessParams params;
    params.url = server.hostPort() + "/reboot2";
    params.timeoutMs = 1;
    auto start = Clock::now();
    EXPECT_TRUE(accessOnce(params).empty());
    double elapsed = secondsSince(start);
    // Proves that 1 ms was raised to the floor of a second, with a little slack for the clock. The
    // upper bound is wide so that a slow machine does not fail the test.
    EXPECT_GE(elapsed, 0.9);
    EXPECT_LT(elapsed, 20.0);
    // The whole request went out before the time-out ended it.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].requestLine, "GET /reboot2 HTTP/1.1");
}

// Ten bytes every 100 ms is about 100 bytes a second. No pause comes near the 1000 ms limit, so a
// rule that only watches for silence would never fire; the low rate has to end the exchange.
TEST(HttpRequestObject, TricklingBodyIsCutLikeASilentOne) {
    CaptureServer server;
    ScriptedReply trickle = replyEnding(ScriptedReply::Ending::trickle);
    trickle.trickleBytes = 10;
    trickle.trickleInterval = std::chrono::milliseconds(100);
    server.setDefaultReply(trickle);
    AccessParams params;
    params.url = server.hostPort() + "/x";
    params.timeoutMs = 1000;
    auto start = Clock::now();
    EXPECT_TRUE(accessOnce(params).empty());
    EXPECT_LT(secondsSince(start), 30.0);
}

TEST(HttpRequestObject, RefusedAndResetConnectionsAnswerEmpty) {
    AccessParams refused;
    refused.url = "127.0.0.1:" + std::to_string(closedPort()) + "/x";
    EXPECT_TRUE(accessOnce(refused).empty());
    // Here a connection is made but ends without a reply. The caller gets the same empty answer as
    // for a refused port.
    for (auto ending : {ScriptedReply::Ending::reset, ScriptedReply::Ending::closeSilently}) {
        CaptureServer server;
        server.setDefaultReply(replyEnding(ending));
        AccessParams params;
        params.url = server.hostPort() + "/x";
        EXPECT_TRUE(accessOnce(params).empty());
    }
}

// Each way of stopping a request in flight, raised from another thread after it started.
class AbortFromAnotherThread : public ::testing::TestWithParam<int> {};

// The parameter picks the source of the stop: 0 is the global token, 1 the request's own token,
// and 2 a call to abort from outside the requesting thread. The server never answers, so an early
// return can only come from the stop.
TEST_P(AbortFromAnotherThread, ReturnsEmptySoonAfterTheStop) {
    CaptureServer server;
    server.setDefaultReply(replyEnding(ScriptedReply::Ending::hang));
    auto token = std::make_shared<StopToken>();
    HttpRequestObject request;
    request.setStopToken(token);
    // Declared after the server, the token and the request, so it is destroyed before them; its
    // action refers to all that it uses by reference.
    test::StopWhenRequested stopper(server, [&] {
        switch (GetParam()) {
            case 0:
                StopToken::global().request();
                break;
            case 1:
                token->request();
                break;
            default:
                request.abort();
                break;
        }
    });
    AccessParams params;
    params.url = server.hostPort() + "/recycle";
    Bytes reply = request.access(params);
    const double afterStop = stopper.secondsFromStopTo(Clock::now());
    // Reset before the checks: a failed ASSERT leaves the function at once and would otherwise
    // keep the global stop raised for the tests that follow.
    StopToken::global().reset();
    EXPECT_TRUE(reply.empty());
    ASSERT_EQ(server.requests().size(), 1u);
    // The design target is ~100 ms; the bound leaves room for a loaded machine.
    EXPECT_LT(afterStop, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, AbortFromAnotherThread, ::testing::Values(0, 1, 2));

TEST(HttpRequestObject, GlobalStopRequestedBeforehandSendsNothing) {
    CaptureServer server;
    // Raised before the request exists, so there is no transfer to interrupt; the token has to be
    // looked at before connecting, or the server would count a request.
    StopToken::global().request();
    AccessParams params;
    params.url = server.hostPort() + "/x";
    Bytes reply = accessOnce(params);
    StopToken::global().reset();
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(server.requests().size(), 0u);
}

// Traces one merge: "sid=abc" replaces the old sid, "uid=deleted" removes uid, and keep, which the
// reply does not mention, stays. This gives "sid=abc; keep=1". replyCookies lists what the reply
// set, deletions included.
TEST(HttpRequestObject, CookiesGoOutAndMergeWithTheReply) {
    CaptureServer server;
    server.setDefaultReply(replyWith(
        "x",
        {{"Set-Cookie", "sid=abc; path=/"}, {"Set-Cookie", "uid=deleted"}, {"Location", "/y"}}));
    AccessParams params;
    params.url = server.hostPort() + "/x";
    params.cookies = "sid=old; uid=7; keep=1";
    // Both start as present but empty, so the text found in them afterwards comes from the reply.
    // The status is 200, so the Location is reported and not followed.
    params.location = "";
    params.replyHeaders = "";
    EXPECT_EQ(toText(accessOnce(params)), "x");
    EXPECT_EQ(server.requests()[0].header("Cookie"), "sid=old; uid=7; keep=1");
    EXPECT_EQ(params.replyCookies, " sid=abc;uid=deleted;");
    EXPECT_EQ(*params.cookies, "sid=abc; keep=1");
    EXPECT_EQ(*params.location, "/y");
    EXPECT_NE(params.replyHeaders->find("Set-Cookie: sid=abc; path=/\r\n"), std::string::npos);

    AccessParams unmerged;
    unmerged.url = server.hostPort() + "/x";
    unmerged.cookies = "sid=old";
    // Leaves the caller's cookies as they were; the reply's cookies are still reported apart from
    // them.
    unmerged.noCookieMerge = true;
    accessOnce(unmerged);
    EXPECT_EQ(*unmerged.cookies, "sid=old");
    EXPECT_EQ(unmerged.replyCookies, " sid=abc;uid=deleted;");
}

TEST(HttpRequestObject, RedirectsAreFollowedUnlessSwitchedOff) {
    CaptureServer server;
    ScriptedReply moved = replyWith("moved", {{"Location", "http://" + server.hostPort() + "/b"}});
    moved.status = 302;
    moved.reason = "Found";
    server.queueReply(moved);
    server.queueReply(replyWith("landed"));

    AccessParams followed;
    followed.url = server.hostPort() + "/a";
    followed.body = bytesOf("k=v");
    EXPECT_EQ(toText(accessOnce(followed)), "landed");
    ASSERT_EQ(server.requests().size(), 2u);
    // A 302 turns the POST into a GET; the headers set for the request stay.
    EXPECT_EQ(server.requests()[1].requestLine, "GET /b HTTP/1.1");
    // Referer keeps the address of the first request and is not moved on to the hop's own.
    EXPECT_EQ(server.requests()[1].header("Referer"), "http://" + server.hostPort() + "/a");

    server.queueReply(moved);
    AccessParams kept;
    kept.url = server.hostPort() + "/a";
    // With redirects off the 302 is an ordinary reply: its body and status reach the caller, and
    // only one more request is made.
    kept.noRedirect = true;
    HttpRequestObject request;
    EXPECT_EQ(toText(request.access(kept)), "moved");
    EXPECT_EQ(request.status(), 302);
    EXPECT_EQ(request.statusText(), "Found");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpRequestObject, RedirectsLeaveOnlyForHttpLoopbackTargets) {
    for (const std::string& location :
         {std::string("ftp://127.0.0.1/file"), std::string("file:///etc/passwd"),
          std::string("http://192.168.100.7:46952/recycle")}) {
        CaptureServer server;
        ScriptedReply moved = replyWith("moved", {{"Location", location}});
        moved.status = 301;
        server.setDefaultReply(moved);
        AccessParams params;
        params.url = server.hostPort() + "/a";
        HttpRequestObject request;
        // Opens the scope to other hosts, so that what stops these targets is the scheme or the
        // loopback guard and not the origin rule.
        request.setRedirectScope(net::RedirectScope::anyHost);
        Bytes reply = request.access(params);
        // A non-http target is not followed (the 3xx body comes back); a refused one fails.
        if (location.rfind("http://", 0) == 0) {
            EXPECT_TRUE(reply.empty()) << location;
        } else {
            EXPECT_EQ(toText(reply), "moved") << location;
        }
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(HttpRequestObject, RedirectLoopsEndAsFailures) {
    CaptureServer server;
    ScriptedReply loop = replyWith("again", {{"Location", "/loop"}});
    loop.status = 307;
    server.setDefaultReply(loop);
    AccessParams params;
    params.url = server.hostPort() + "/loop";
    EXPECT_TRUE(accessOnce(params).empty());
    // The first request plus ten followed redirects; the redirect that would lead to a twelfth
    // request ends it as a failure.
    EXPECT_EQ(server.requests().size(), 11u);
}

TEST(HttpRequestObject, EnvironmentProxyIsIgnored) {
    CaptureServer server;
    // libcurl reads proxy variables by itself. This one names a port where nothing listens, so a
    // request that obeyed it would never reach the server. The variables are removed right after
    // the request, before the check.
    std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    AccessParams params;
    params.url = server.hostPort() + "/x";
    Bytes reply = accessOnce(params);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpRequestObject, ExplicitProxyCarriesTheRequest) {
    CaptureServer proxy;
    proxy.setDefaultReply(replyWith("via proxy"));
    AccessParams params;
    // Nothing needs to listen on port 1: the client connects to the proxy only and names the
    // target by its full address in the request line.
    params.url = "127.0.0.1:1/through";
    params.proxy = proxy.hostPort();
    EXPECT_EQ(toText(accessOnce(params)), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].requestLine, "GET http://127.0.0.1:1/through HTTP/1.1");
}

// The setters are called between open and send. Each header set here must replace its default and
// not join it, which the counts of one check.
TEST(HttpRequestObject, ForgedAddressAndHeaderSetters) {
    CaptureServer server;
    HttpRequestObject request;
    std::string url = server.hostPort() + "/x";
    request.open(url, "POST");
    // Returns the address it made up, and the same one must appear in all four headers below.
    std::string address = request.forgeClientAddress(std::nullopt, 9);
    request.setUserAgent("agent/1");
    request.setContentType();
    request.setHeaders(" X-Single ", " value ");
    // A line break in a name or a value drops the whole header. Cutting the value at the break
    // would still send X-Bad, and sending it unchanged would add a header named Injected.
    request.setRequestHeader("Bad\r\nName", "x");
    request.setRequestHeader("X-Bad", "a\r\nInjected: 1");
    request.send(bytesOf("a=1"));
    ASSERT_EQ(server.requests().size(), 1u);
    const CapturedRequest captured = server.requests()[0];
    for (const char* name : {"X-Forwarded-For", "CLIENT_IP", "VIA", "REMOTE_ADDR"}) {
        EXPECT_EQ(captured.header(name), address) << name;
    }
    // atoi stops at the first dot, so this reads the first of the four numbers.
    int firstOctet = std::atoi(address.c_str());
    EXPECT_GE(firstOctet, 100);
    EXPECT_LE(firstOctet, 254);
    EXPECT_EQ(std::count(address.begin(), address.end(), '.'), 3);
    EXPECT_EQ(captured.headerCount("User-Agent"), 1u);
    EXPECT_EQ(captured.header("User-Agent"), "agent/1");
    EXPECT_EQ(captured.headerCount("Content-Type"), 1u);
    EXPECT_EQ(captured.header("x-single"), "value");
    EXPECT_EQ(captured.headerCount("Injected"), 0u);
    EXPECT_EQ(captured.headerCount("X-Bad"), 0u);
    // send has already waited for the reply, so there is nothing left to wait for and this is true
    // at once.
    EXPECT_TRUE(request.waitForResponse());
    EXPECT_EQ(request.status(), 200);
}

// libcurl puts an Accept and a form Content-Type on a POST by itself. Switching the defaults off
// must hold these back too, so that only Host and Content-Length remain.
TEST(HttpRequestObject, WithoutDefaultHeadersOnlyTransportHeadersGoOut) {
    CaptureServer server;
    HttpRequestObject request;
    request.setDefaultHeaders(false);
    std::string url = server.hostPort() + "/bare";
    request.open(url, "POST");
    request.send(bytesOf("x"));
    ASSERT_EQ(server.requests().size(), 1u);
    std::vector<std::string> expected = {"Host", "Content-Length"};
    EXPECT_EQ(server.requests()[0].headerNames(), expected);
}

TEST(HttpRequestObject, ResponseAccessors) {
    CaptureServer server;
    ScriptedReply reply = replyWith(
        "\xC4\xE3\xBA\xC3",
        {{"Content-Type", "text/plain; charset=GBK"}, {"X-Multi", "one"}, {"Set-Cookie", "a=1"}});
    // A 404 is still a reply: its status, headers and body stay readable like those of a 200.
    reply.status = 404;
    reply.reason = "Not Found";
    server.setDefaultReply(reply);
    HttpRequestObject request;
    std::string url = server.hostPort() + "/x";
    request.open(url);
    request.send();
    EXPECT_EQ(request.status(), 404);
    EXPECT_EQ(request.statusText(), "Not Found");
    EXPECT_EQ(request.getResponseHeader("x-multi"), "one");
    EXPECT_EQ(request.responseCookie("a"), "1");
    // Decoded by the charset in the Content-Type: the four GBK bytes are two characters, which
    // take six bytes in UTF-8.
    EXPECT_EQ(request.responseText(), "\xE4\xBD\xA0\xE5\xA5\xBD");  // 你好
    // Reads the same four bytes as UTF-8 whatever the charset says. None of them is valid there,
    // and each gets a replacement character of its own, so four come back.
    EXPECT_EQ(request.responseBodyFromUtf8(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(request.responseBody(), bytesOf("\xC4\xE3\xBA\xC3"));
}

}  // namespace
}  // namespace vondrel
