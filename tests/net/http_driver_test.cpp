// The one driver under both clients: its time-out rules, its redirect reading, the reuse of a
// thread's handle, and the failure reasons both faces report.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "CaptureServer.h"
#include "ClientDefaults.h"
#include "NetTestSupport.h"
#include "net/EasyHandle.h"
#include "net/ExchangeTimeouts.h"
#include "net/HttpRequestObject.h"
#include "net/ReplyBudget.h"
#include "net/RequestDriver.h"
#include "net/WebFetch.h"
#include "threading/StopToken.h"

namespace vondrel::net {
namespace {

using std::chrono::milliseconds;
using test::CaptureServer;
using test::headerFlood;
using test::replyEnding;
using test::replyWith;
using test::ScriptedReply;
using testing_support::closedPort;

// The deadline is a plain sum, so 60000, 30000 and 30000 give 120000 ms after the start. One limit
// of zero or below, in whichever place, means unlimited and leaves the exchange with no overall
// deadline at all.
TEST(ExchangeDeadline, IsTheSumOfTheThreeLimitsUnlessOneIsUnlimited) {
    const Clock::time_point start{};
    struct Row {
        ExchangeLimits limits;
        std::optional<milliseconds> after;
    };
    // The last row adds 2147483647 three times, which is 6442450941 and does not fit a 32-bit int,
    // so the sum has to be made in a wider type.
    const std::vector<Row> rows = {
        {{1000, 1000, 1000}, milliseconds(3000)},
        {{60000, 30000, 30000}, milliseconds(120000)},
        {{0, 1000, 1000}, std::nullopt},
        {{1000, -1, 1000}, std::nullopt},
        {{1000, 1000, 0}, std::nullopt},
        {{0x7fffffff, 0x7fffffff, 0x7fffffff}, milliseconds(3LL * 0x7fffffff)},
    };
    for (const Row& row : rows) {
        const auto deadline = overallDeadline(row.limits, start);
        // This must be an ASSERT: past it both optionals are known to agree, so reading row.after
        // below is valid whenever a deadline came back.
        ASSERT_EQ(deadline.has_value(), row.after.has_value());
        if (deadline) {
            EXPECT_EQ(*deadline - start, *row.after);
        }
    }
}

// One look of the rules: the progress at a moment after the start.
struct Look {
    // Milliseconds after the start, as is lastReceiveMs below; expiresAt turns both into time
    // points.
    int atMs;
    bool connected;
    // A running total, as received is too, not the amount since the previous look: 10 followed by
    // 10 means that nothing moved in between.
    std::size_t uploaded;
    std::size_t received;
    int lastReceiveMs;
};

// Plays the looks in order and tells whether one of them expired. It stops at the first that does,
// so a row says that a rule cut the exchange but not at which look.
bool expiresAt(const std::vector<Look>& looks, ExchangeLimits limits, std::size_t uploadSize,
               std::optional<int> deadlineMs = std::nullopt) {
    const Clock::time_point start{};
    std::optional<Clock::time_point> deadline;
    if (deadlineMs) {
        deadline = start + milliseconds(*deadlineMs);
    }
    // One object sees all the looks of a row. A stalled upload can only be told by comparing
    // looks, because they carry a byte count for the upload but no time of its last progress.
    ExchangeTimeouts rules(limits, uploadSize, deadline);
    bool expired = false;
    for (const Look& look : looks) {
        TransferProgress progress;
        progress.connected = look.connected;
        // The connection counts as made at the start itself, so the silence and rate rows measure
        // their time from zero.
        progress.connectedAt = start;
        progress.uploaded = look.uploaded;
        progress.received = look.received;
        progress.lastReceive = start + milliseconds(look.lastReceiveMs);
        expired = rules.expired(start + milliseconds(look.atMs), progress);
        if (expired) {
            break;
        }
    }
    return expired;
}

TEST(ExchangeTimeouts, EachRuleCutsOnlyWhatItIsFor) {
    const ExchangeLimits limits{1000, 1000, 1000};
    struct Row {
        const char* what;
        std::vector<Look> looks;
        std::size_t uploadSize;
        std::optional<int> deadlineMs;
        bool expires;
    };
    // All limits are 1000 ms, so the numbers decide each row. A steady upload has gaps of 900 ms
    // and passes; the stalled one last moved at 500 and is cut at 1600, 1100 ms later. The slow
    // reply has a byte as fresh as the look itself, yet 20 bytes in a second is too little, where
    // 400 is enough. The deadline rows look at exactly 3000 ms, so reaching the deadline already
    // counts as past it.
    const std::vector<Row> rows = {
        {"not connected yet: the library's connect limit rules",
         {{0, false, 0, 0, 0}, {5000, false, 0, 0, 0}},
         0,
         {},
         false},
        {"body going out steadily",
         {{0, true, 0, 0, 0}, {900, true, 10, 0, 0}, {1800, true, 20, 0, 0}},
         100,
         {},
         false},
        {"body stalls past the send limit",
         {{0, true, 0, 0, 0}, {500, true, 10, 0, 0}, {1600, true, 10, 0, 0}},
         100,
         {},
         true},
        {"sent, silent past the receive limit",
         {{0, true, 0, 0, 0}, {1100, true, 0, 0, 0}},
         0,
         {},
         true},
        {"sent, a byte now and then but under the minimum rate",
         {{0, true, 0, 0, 0}, {600, true, 0, 10, 600}, {1000, true, 0, 20, 1000}},
         0,
         {},
         true},
        {"sent, replying at a fair rate",
         {{0, true, 0, 0, 0},
          {600, true, 0, 200, 600},
          {1000, true, 0, 400, 1000},
          {1900, true, 0, 800, 1900}},
         0,
         {},
         false},
        {"a fair rate, but past the overall deadline",
         {{0, true, 0, 0, 0},
          {1000, true, 0, 400, 1000},
          {2000, true, 0, 800, 2000},
          {3000, true, 0, 1200, 3000}},
         0,
         3000,
         true},
        {"deadline holds before the connection is made", {{3000, false, 0, 0, 0}}, 0, 3000, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(expiresAt(row.looks, limits, row.uploadSize, row.deadlineMs), row.expires)
            << row.what;
    }
    // Unlimited idle limits never cut.
    EXPECT_FALSE(expiresAt({{0, true, 0, 0, 0}, {100000, true, 0, 0, 0}}, {0, 0, 0}, 0));
}

// locationHost works on the header text as sent, which keeps a padded octet such as 031 that a URL
// parser would rewrite. The scheme may be in any case or left out after "//". An authority with a
// user part gives "@", which equals no host, so neither address in it can be matched. A relative
// target has no host, even when its query holds a complete URL.
TEST(RedirectTarget, HostIsReadAsThePhoneWroteIt) {
    struct Row {
        std::string location;
        std::optional<std::string> host;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.031:46952/x", "127.0.0.031"},
        {"HTTPS://127.0.0.5/x?y", "127.0.0.5"},
        {"//127.0.0.5:1/", "127.0.0.5"},
        {"http://127.0.0.5", "127.0.0.5"},
        {"http://127.0.0.5@127.0.0.6/", "@"},
        {"/moved", std::nullopt},
        {"moved?to=http://127.0.0.6/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(locationHost(row.location), row.host) << row.location;
    }
}

// A 307 to `location`, which the library resolved to `resolved`.
ExchangeResult redirect(const std::string& location, const std::string& resolved) {
    ExchangeResult result;
    result.status = 307;
    // The header line and the resolved address are set apart because they can name different
    // hosts; the target functions need the first to judge the host and the second for the rest of
    // the address.
    result.headerLines = {"Location: " + location};
    result.redirectUrl = resolved;
    return result;
}

// The target is put together from two sources: the host comes from the request, the port and path
// from the resolved address. A relative Location counts as the same host. Host names give no
// target, even where both sides say localhost; only numeric addresses are matched here.
TEST(RedirectTarget, SameHostTargetsKeepTheRequestsCanonicalHost) {
    const std::string from = "http://127.0.0.31:46952/spawn";
    // The library resolved the padded octet as octal (031 is 25); the request stays on .31.
    EXPECT_EQ(
        sameHostTarget(from, redirect("http://127.0.0.031:58081/a", "http://127.0.0.25:58081/a")),
        "http://127.0.0.31:58081/a");
    EXPECT_EQ(sameHostTarget(from, redirect("/b", "http://127.0.0.31:46952/b")),
              "http://127.0.0.31:46952/b");
    EXPECT_EQ(sameHostTarget(from, redirect("http://127.0.0.32/", "http://127.0.0.32/")),
              std::nullopt);
    EXPECT_EQ(sameHostTarget(from, redirect("http://localhost:46952/", "http://localhost:46952/")),
              std::nullopt);
    EXPECT_EQ(sameHostTarget("http://localhost/x", redirect("/b", "http://localhost/b")),
              std::nullopt);
}

// Ports are compared after the scheme's default is filled in, 80 for http and 443 for https, so a
// missing port equals the written default. Equal port numbers under different schemes are still
// different origins. An address that can't be read matches nothing, not even itself, as the pair
// of empty strings shows.
TEST(RedirectTarget, SameOriginIsTheSameSchemeHostAndPort) {
    struct Row {
        std::string first;
        std::string second;
        bool same;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1/x", "http://127.0.0.1:80/y?z", true},
        {"https://127.0.0.1/", "https://127.0.0.1:443/", true},
        {"http://127.0.0.1:46952/", "http://127.0.0.1:58081/", false},
        {"http://127.0.0.1:443/", "https://127.0.0.1:443/", false},
        {"http://127.0.0.1/", "http://127.0.0.2/", false},
        {"", "", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sameOrigin(row.first, row.second), row.same) << row.first << " " << row.second;
    }

    // sameOriginTarget rebuilds the address on the request's host as sameHostTarget does, but
    // scheme and port must match too. Port 22 on the same address, which the host rule alone would
    // let through, therefore gives no target.
    const std::string from = "http://127.0.0.31:46952/spawn";
    EXPECT_EQ(
        sameOriginTarget(from, redirect("http://127.0.0.031:46952/a", "http://127.0.0.25:46952/a")),
        "http://127.0.0.31:46952/a");
    EXPECT_EQ(sameOriginTarget(from, redirect("/b", "http://127.0.0.31:46952/b")),
              "http://127.0.0.31:46952/b");
    EXPECT_EQ(sameOriginTarget(from, redirect("http://127.0.0.31:22/x", "http://127.0.0.31:22/x")),
              std::nullopt);
    EXPECT_EQ(sameOriginTarget(
                  from, redirect("https://127.0.0.31:46952/x", "https://127.0.0.31:46952/x")),
              std::nullopt);
    EXPECT_EQ(
        sameOriginTarget(from, redirect("http://127.0.0.32:46952/", "http://127.0.0.32:46952/")),
        std::nullopt);
}

// A 3xx of `status` pointing at `location`.
ScriptedReply movedTo(int status, const std::string& location) {
    ScriptedReply moved = replyWith("moved", {{"Location", location}});
    moved.status = status;
    moved.reason = "Moved";
    return moved;
}

// Each row runs once through HttpRequestObject and once through webFetch, since both must apply
// the same redirect rule. The rows that leave differ from the request only in port or scheme, so a
// check of the host alone would not stop them.
TEST(HttpDriver, BothClientsFollowRedirectsOnlyWithinTheRequestsOrigin) {
    struct Row {
        const char* what;
        int status;
        std::string location;  // "{home}" and "{other}" stand for the two servers' ports
        bool followed;
    };
    const std::vector<Row> rows = {
        {"307 to another port of the same address", 307, "http://127.0.0.1:{other}/x", false},
        {"302 to another port", 302, "http://127.0.0.1:{other}/x", false},
        {"307 to https on the same port", 307, "https://127.0.0.1:{home}/x", false},
        {"307 within the service", 307, "http://127.0.0.1:{home}/x", true},
        {"relative 308", 308, "/x", true},
    };
    for (const Row& row : rows) {
        for (const bool viaFetch : {false, true}) {
            // New servers for each pass keep the request counts below free of what earlier rows
            // sent.
            CaptureServer home;
            CaptureServer other;
            other.setDefaultReply(replyWith("elsewhere"));
            std::string location = row.location;
            // The ports are known only once the servers run, so the rows carry marks that are
            // replaced here in a copy of the location. A row without a mark, such as "/x", goes
            // through unchanged.
            for (const auto& [mark, server] : {std::pair{"{home}", &home}, {"{other}", &other}}) {
                if (const auto at = location.find(mark); at != std::string::npos) {
                    location.replace(at, std::string(mark).size(), std::to_string(server->port()));
                }
            }
            // Queued replies are used in order: the first request gets the redirect and a followed
            // hop gets "landed". When the hop is refused the second reply simply stays in the
            // queue.
            home.queueReply(movedTo(row.status, location));
            home.queueReply(replyWith("landed"));
            const std::string url = home.hostPort() + "/spawn";
            Bytes reply;
            RequestFailure failure = RequestFailure::none;
            if (viaFetch) {
                WebFetchParams fetch;
                fetch.url = url;
                reply = webFetch(fetch);
                // webFetch writes its reason into the parameters it was given, while the request
                // object keeps its own and hands it out through lastFailure.
                failure = fetch.failure;
            } else {
                AccessParams params;
                params.url = url;
                params.body = testing_support::bytesOf("script");
                HttpRequestObject request;
                reply = request.access(params);
                failure = request.lastFailure();
            }
            const std::string what = std::string(row.what) + (viaFetch ? " (fetch)" : "");
            EXPECT_TRUE(other.requests().empty()) << what;
            if (row.followed) {
                EXPECT_EQ(toText(reply), "landed") << what;
                // An ASSERT, because the next lines index the second request and must not run
                // without one.
                ASSERT_EQ(home.requests().size(), 2u) << what;
                EXPECT_EQ(home.requests()[1].target, "/x") << what;
                // 307 and 308 repeat the method and the body, so the hop carries "script" again.
                // The fetch was given no body and has none to repeat.
                EXPECT_EQ(home.requests()[1].body, viaFetch ? "" : "script") << what;
            } else {
                EXPECT_EQ(failure, RequestFailure::other) << what;
                // A refused redirect is a failure, so the caller does not get the body "moved" of
                // the 3xx either.
                EXPECT_TRUE(reply.empty()) << what;
                EXPECT_EQ(home.requests().size(), 1u) << what;
            }
        }
    }
}

// Three exchanges with the same caller data: a challenge within the origin, a 307 to another
// origin and a 303 to another origin. The first shows that the credentials do work, so their
// absence after the hop means something.
TEST(HttpDriver, AHopToAnotherOriginCarriesNothingOfTheCallers) {
    ScriptedReply challenge = replyWith("who?", {{"WWW-Authenticate", "Basic realm=\"x\""}});
    challenge.status = 401;
    challenge.reason = "Unauthorized";
    auto send = [](const std::string& url, const std::string& headers) {
        AccessParams params;
        params.url = url;
        params.body = testing_support::bytesOf("script");
        params.cookies = "sid=1";
        params.headers = headers;
        HttpRequestObject request;
        // With the default scope the hop would be refused for its origin, and what it carries
        // could not be seen.
        request.setRedirectScope(RedirectScope::anyHost);
        request.setCredentials("u", "p");
        request.access(params);
        return request.lastFailure();
    };

    // Within the origin the credentials answer a challenge: the mechanism the far side lacks.
    CaptureServer home;
    home.queueReply(challenge);
    home.queueReply(replyWith("in"));
    EXPECT_EQ(send(home.hostPort() + "/a", "X-Keep: 1"), RequestFailure::none);
    ASSERT_EQ(home.requests().size(), 2u);
    // "dTpw" is the Base64 form of "u:p", the pair given to setCredentials.
    EXPECT_EQ(home.requests()[1].header("Authorization"), "Basic dTpw");

    CaptureServer other;
    // The far server challenges whatever it is asked. If the client were ready to give it the
    // credentials, a second request would arrive there, which the count of one below rules out.
    other.setDefaultReply(challenge);
    const std::string far = "http://" + other.hostPort() + "/b";
    // A body would still have to go: not followed at all.
    home.queueReply(movedTo(307, far));
    EXPECT_EQ(send(home.hostPort() + "/a", "X-Keep: 1"), RequestFailure::other);
    EXPECT_TRUE(other.requests().empty());
    // Turned into a GET: followed, without the body, the cookies or any credentials.
    home.queueReply(movedTo(303, far));
    // The far side's last word is a 401, yet the failure is none: the reason tells whether a reply
    // came, not whether its status is a good one. This time the caller's Authorization is in the
    // header block, so a written header is tested as well as the stored credentials.
    EXPECT_EQ(send(home.hostPort() + "/a", "Authorization: Bearer t\r\nX-Keep: 1"),
              RequestFailure::none);
    ASSERT_EQ(other.requests().size(), 1u);
    // The reference below points into this local list, so the list must be kept for as long as the
    // reference is used.
    const auto hops = other.requests();
    const auto& hop = hops[0];
    EXPECT_EQ(hop.requestLine, "GET /b HTTP/1.1");
    EXPECT_EQ(hop.body, "");
    EXPECT_EQ(hop.headerCount("Cookie"), 0u);
    EXPECT_EQ(hop.headerCount("Authorization"), 0u);
    // Headers are dropped one by one, not as a block: an ordinary header still goes along with the
    // hop.
    EXPECT_EQ(hop.header("X-Keep"), "1");
    // The request to the first origin did carry both, so they were lost at the hop and not before
    // it.
    EXPECT_EQ(home.requests().back().header("Cookie"), "sid=1");
    EXPECT_EQ(home.requests().back().header("Authorization"), "Bearer t");
}

// Appends like the library while appends are left, then fails as it does when memory runs out:
// null, the list left as it was. Every line appended and freed is counted.
int appendsLeft = 0;
int linesLive = 0;
curl_slist* appendUntilSpent(curl_slist* list, const char* line) {
    // The count is read before it is lowered: starting from 2, the calls see 2, 1 and 0, so two
    // succeed and the third fails.
    if (appendsLeft-- <= 0) {
        return nullptr;
    }
    ++linesLive;
    return curl_slist_append(list, line);
}
void freeCounted(curl_slist* list) {
    // The lines are counted before the list is freed, since its links may not be read afterwards.
    // A null list counts nothing.
    for (curl_slist* at = list; at != nullptr; at = at->next) {
        --linesLive;
    }
    curl_slist_free_all(list);
}

TEST(HeaderList, AFailedAppendLeavesNoListBehind) {
    const std::vector<std::string> lines = {"A: 1", "B: 2", "C: 3"};
    // Lets the append fail at the first, second and third line in turn; with 3 none fails and the
    // whole list is built.
    for (int succeeding = 0; succeeding <= 3; ++succeeding) {
        appendsLeft = succeeding;
        linesLive = 0;
        curl_slist* list = reinterpret_cast<curl_slist*>(&appendsLeft);  // must be overwritten
        const bool built = buildHeaderList(lines, list, appendUntilSpent, freeCounted);
        EXPECT_EQ(built, succeeding == 3) << succeeding;
        std::vector<std::string> kept;
        for (curl_slist* at = list; at != nullptr; at = at->next) {
            kept.emplace_back(at->data);
        }
        // After a failure the list must come back null, so the walk above finds nothing, not even
        // the lines that were appended before it.
        EXPECT_EQ(kept, built ? lines : std::vector<std::string>{}) << succeeding;
        // Catches a leak that the null pointer would hide: with two successes, two lines were live
        // when the third append failed, and both must have been freed.
        EXPECT_EQ(linesLive, static_cast<int>(kept.size())) << succeeding;
        freeCounted(list);
    }
}

// Reuse of a handle brings two risks that are checked together: settings of one request showing up
// in the next, and connections being kept. The order HEAD, GET, DELETE, GET puts a plain request
// right after each one with a special method.
TEST(HttpDriver, AThreadReusesItsHandleYetEveryRequestOpensAFreshConnection) {
    CaptureServer server;
    server.setDefaultReply(replyWith("ok"));
    void* first = nullptr;
    {
        // This object is gone at the end of its block, before the next one asks for the thread's
        // handle.
        HttpRequestObject request;
        first = request.getComObject();
        std::string url = server.hostPort() + "/head";
        request.open(url, "HEAD");
        request.send();
        EXPECT_EQ(request.status(), 200);
    }
    {
        HttpRequestObject request;
        EXPECT_EQ(request.getComObject(), first);
        AccessParams params;
        params.url = server.hostPort() + "/get";
        // A HEAD before on this handle must not leave the next request without its body.
        EXPECT_EQ(toText(request.access(params)), "ok");
    }
    WebFetchParams fetch;
    fetch.url = server.hostPort() + "/delete";
    // Method 5 goes out as DELETE. The frame request after it gives no method and must be a GET
    // again.
    fetch.method = 5;
    webFetch(fetch);
    EXPECT_EQ(toText(webFetch(server.hostPort() + "/frame")), "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].requestLine, "HEAD /head HTTP/1.1");
    EXPECT_EQ(requests[1].requestLine, "GET /get HTTP/1.1");
    EXPECT_EQ(requests[2].requestLine, "DELETE /delete HTTP/1.1");
    EXPECT_EQ(requests[3].requestLine, "GET /frame HTTP/1.1");
    EXPECT_EQ(requests[3].headerCount("Content-Length"), 0u);
    // The server keeps connections open; only a fresh connection per request gives four, and
    // each is closed once its reply is in rather than kept for a reuse that never comes.
    EXPECT_EQ(server.connectionCount(), 4u);
    // The server may notice a close a little after the client has returned, so this waits for the
    // count to fall instead of reading it once.
    EXPECT_TRUE(server.waitForOpenConnectionsAtMost(0, std::chrono::seconds(10)));

    // Another thread has a handle of its own.
    void* other = nullptr;
    // Only the address is kept for the comparison; the handle itself is not used once that thread
    // has ended.
    std::thread([&] { other = HttpRequestObject().getComObject(); }).join();
    EXPECT_NE(other, first);
}

// The first fetch fills the store and the second sends from it. /c goes through the request object
// and /d brings its own cookies; neither may show the stored one. /e shows that the store still
// serves plain fetches afterwards.
TEST(HttpDriver, StoredCookiesNeverReachRequestsThatDoNotUseTheStore) {
    // The store outlives a single fetch, so it is emptied here and again at the end to keep this
    // test and others from seeing each other's cookies.
    clearWebFetchCookies();
    CaptureServer server;
    server.setDefaultReply(replyWith("ok", {{"Set-Cookie", "sid=stored; path=/"}}));
    webFetch(server.hostPort() + "/a");
    webFetch(server.hostPort() + "/b");
    AccessParams params;
    params.url = server.hostPort() + "/c";
    HttpRequestObject().access(params);
    WebFetchParams own;
    own.url = server.hostPort() + "/d";
    own.cookies = "mine=1";
    webFetch(own);
    webFetch(server.hostPort() + "/e");
    clearWebFetchCookies();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].headerCount("Cookie"), 0u);
    EXPECT_EQ(requests[1].header("Cookie"), "sid=stored");
    EXPECT_EQ(requests[2].headerCount("Cookie"), 0u);
    // One header only: the caller's cookies take the place of the stored ones and are not sent
    // beside them.
    EXPECT_EQ(requests[3].headerCount("Cookie"), 1u);
    EXPECT_EQ(requests[3].header("Cookie"), "mine=1");
    EXPECT_EQ(requests[4].header("Cookie"), "sid=stored");
}

// Where a request goes: a server answering `reply`, or a port nothing listens on.
struct Peer {
    // Null when nothing listens. The Peer owns the server, so it must be kept until the requests
    // to hostPort are done.
    std::unique_ptr<CaptureServer> server;
    std::string hostPort;
};

Peer peerAnswering(const std::optional<ScriptedReply>& reply) {
    if (!reply) {
        return {nullptr, "127.0.0.1:" + std::to_string(closedPort())};
    }
    auto server = std::make_unique<CaptureServer>();
    server->setDefaultReply(*reply);
    // Taken before the return, since moving the pointer into the result leaves the local one null.
    std::string hostPort = server->hostPort();
    return {std::move(server), std::move(hostPort)};
}

// Every row is run through both clients with the same cap of 1024 bytes, and both must give the
// same reason. The two header rows end as tooLarge like the 2048-byte body, so a reply can be too
// large by its headers as well.
TEST(HttpDriver, BothClientsReportWhyNoReplyCame) {
    struct Row {
        const char* what;
        std::optional<ScriptedReply> reply;  // none: nothing listens
        RequestFailure failure;
    };
    const std::vector<Row> rows = {
        {"answered", replyWith("fine"), RequestFailure::none},
        {"nothing listens", std::nullopt, RequestFailure::refused},
        {"reset", replyEnding(ScriptedReply::Ending::reset), RequestFailure::other},
        {"closed without a word", replyEnding(ScriptedReply::Ending::closeSilently),
         RequestFailure::other},
        {"past the cap", replyWith(std::string(2048, 'x')), RequestFailure::tooLarge},
        {"a flood of header lines", headerFlood("x", 100000, 1), RequestFailure::tooLarge},
        {"one header line of a mebibyte", headerFlood("x", 1, 1024 * 1024),
         RequestFailure::tooLarge},
    };
    for (const Row& row : rows) {
        const Peer peer = peerAnswering(row.reply);
        const std::string& hostPort = peer.hostPort;
        HttpRequestObject request;
        request.setReplyCap(1024);
        AccessParams params;
        params.url = hostPort + "/x";
        // Empty and failed are the same thing here only because the one good row has a body; in
        // general the reason has to be read from the failure.
        EXPECT_EQ(request.access(params).empty(), row.failure != RequestFailure::none);
        EXPECT_EQ(request.lastFailure(), row.failure) << row.what;

        WebFetchParams fetch;
        fetch.url = hostPort + "/x";
        fetch.maxBodyBytes = 1024;
        EXPECT_EQ(webFetch(fetch).empty(), row.failure != RequestFailure::none);
        EXPECT_EQ(fetch.failure, row.failure) << row.what;
    }
}

// Whether `condition` came true within a bound generous enough for any machine.
bool waitUntil(const std::function<bool()>& condition) {
    const auto bound = Clock::now() + std::chrono::seconds(30);
    // The condition is tried again after each sleep before the clock is looked at, so one that
    // comes true during the last sleep still counts.
    while (!condition()) {
        if (Clock::now() > bound) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

TEST(HttpDriver, EveryEndingGivesTheReplyBudgetBackInFull) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    ScriptedReply resetMidway = replyEnding(ScriptedReply::Ending::reset);
    resetMidway.raw = head + std::string(30000, 'r');
    ScriptedReply shortBody;
    shortBody.raw = head + "only this";
    struct Row {
        const char* what;
        std::optional<ScriptedReply> reply;  // none: nothing listens
        bool stop;                           // stopped once some of the reply is held
        RequestFailure failure;
    };
    const std::vector<Row> rows = {
        {"reset midway", resetMidway, false, RequestFailure::other},
        {"timed out", replyEnding(ScriptedReply::Ending::trickle), false, RequestFailure::timedOut},
        {"stopped", replyEnding(ScriptedReply::Ending::trickle), true, RequestFailure::stopped},
        {"over the cap", replyWith(std::string(2 * 1024 * 1024, 'x')), false,
         RequestFailure::tooLarge},
        {"refused", std::nullopt, false, RequestFailure::refused},
        {"short body", shortBody, false, RequestFailure::other},
        {"damaged encoded body", replyWith("not gzip", {{"Content-Encoding", "gzip"}}), false,
         RequestFailure::other},
    };
    ReplyBudget& budget = ReplyBudget::process();
    const std::size_t baseline = budget.held();
    // Raises `token` once some of the reply is held.
    auto stopOnceHeld = [&budget](const std::shared_ptr<StopToken>& token, bool& heldSome) {
        const std::size_t before = budget.held();
        return std::thread([&budget, token, &heldSome, before] {
            heldSome = waitUntil([&] { return budget.held() > before; });
            token->request();
        });
    };
    for (const Row& row : rows) {
        const Peer peer = peerAnswering(row.reply);
        const std::string& hostPort = peer.hostPort;
        auto token = std::make_shared<StopToken>();
        bool heldSome = false;
        std::thread stopper;
        if (row.stop) {
            stopper = stopOnceHeld(token, heldSome);
        }
        HttpRequestObject request;
        request.setReplyCap(1024 * 1024);
        if (!row.stop) {
            request.setTimeouts(1000);  // the floor: a trickle is cut after a second
        }
        request.setStopToken(token);
        AccessParams params;
        params.url = hostPort + "/x";
        EXPECT_TRUE(request.access(params).empty()) << row.what;
        EXPECT_EQ(request.lastFailure(), row.failure) << row.what;
        if (stopper.joinable()) {
            stopper.join();
            EXPECT_TRUE(heldSome) << row.what;
        }
        EXPECT_EQ(budget.held(), baseline) << row.what;

        // A view's request, prepared once and sent again and again: what a failed send held
        // is given back when it ends, not when the view next sends.
        WebFetchParams fetch;
        fetch.url = hostPort + "/x";
        fetch.maxBodyBytes = 1024 * 1024;
        fetch.stop = std::make_shared<StopToken>();
        if (!row.stop) {
            fetch.overallMs = 1000;
        }
        RepeatedFetch view(fetch);
        bool fetchHeldSome = false;
        if (row.stop) {
            stopper = stopOnceHeld(fetch.stop, fetchHeldSome);
        }
        Bytes body;
        const RepeatedFetch::Reply reply = view.fetch(body);
        if (stopper.joinable()) {
            stopper.join();
            EXPECT_TRUE(fetchHeldSome) << row.what;
        }
        if (row.reply && std::string(row.what) != "damaged encoded body") {
            EXPECT_NE(reply.failure, RequestFailure::none) << row.what;
        }
        EXPECT_EQ(budget.held(), baseline)
            << "after a failed send of a prepared request: " << row.what;
    }
}

// Covers addresses that can't be used and stops raised beforehand. Each has its own reason, so a
// caller can tell a bad address or a stop from a peer that failed to answer.
TEST(HttpDriver, RefusalsBeforeSendingAreTheirOwnReasons) {
    HttpRequestObject request;
    std::string other = "httpx://127.0.0.1/x";  // not prefixed: it begins with "http"
    request.open(other);
    request.send();
    EXPECT_EQ(request.lastFailure(), RequestFailure::badAddress);
    AccessParams empty;
    EXPECT_TRUE(request.access(empty).empty());
    EXPECT_EQ(request.lastFailure(), RequestFailure::badAddress);

    WebFetchParams badHost;
    // The blank inside the host makes the address unusable; it is not dropped to make the rest
    // fit.
    badHost.url = "127.0.0.1 :80/x";
    webFetch(badHost);
    EXPECT_EQ(badHost.failure, RequestFailure::badAddress);

    CaptureServer server;
    auto token = std::make_shared<StopToken>();
    // Requested before either client starts. The same token is then given to both, and each must
    // look at it before it connects, which the empty request list at the end confirms.
    token->request();
    WebFetchParams stopped;
    stopped.url = server.hostPort() + "/x";
    stopped.stop = token;
    EXPECT_TRUE(webFetch(stopped).empty());
    EXPECT_EQ(stopped.failure, RequestFailure::stopped);
    HttpRequestObject aborted;
    aborted.setStopToken(token);
    AccessParams params;
    params.url = server.hostPort() + "/x";
    EXPECT_TRUE(aborted.access(params).empty());
    EXPECT_EQ(aborted.lastFailure(), RequestFailure::stopped);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vondrel::net
