/*
 * Sends phone requests to capture servers on loopback addresses and checks both sides: the request
 * as the server recorded it, and the reply or failure reason the caller gets. The fixture runs two
 * servers at one address, one per service port; a test scripts their replies, makes the blocking
 * call, then reads the recorded requests. Size and time limits are tested at or just past their
 * boundary, and a failed request must come back with an empty body. Where no traffic may start at
 * all, a SocketGate counts the attempts. The trace listener and the reply budget's limit are
 * process-wide, so the tests put them back.
 */
#include "control/DeviceProtocol.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "../net/NetTestSupport.h"
#include "CaptureServer.h"
#include "ClientDefaults.h"
#include "StopWhenRequested.h"
#include "net/EasyHandle.h"
#include "net/ReplyBudget.h"
#include "net/SocketGuard.h"
#include "threading/StopToken.h"

namespace vondrel {
namespace {

using test::CapturedRequest;
using test::CaptureServer;
using test::kFetchAgent;
using test::kRequestAccept;
using test::kRequestAgent;
using test::ScriptedReply;
using Headers = test::HeaderList;

// The content type expected on POST requests to port 46952. The reboot request on port 58081 sends
// JSON instead and must not contain this text at all.
constexpr const char* kForm = "application/x-www-form-urlencoded";

// Both services of one simulated phone, on a loopback address of their own.
class DeviceProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order of the ports fixes the indexes: service() is the server on 46952 and agent()
        // the one on 58081.
        servers_ = test::captureServersOnPorts({46952, 58081});
        address_ = servers_[0]->address();
        // A test that scripts nothing gets this answer to each request, on either port.
        for (auto& server : servers_) {
            server->setDefaultReply(test::replyWith("{\"message\":\"ok\"}"));
        }
    }
    CaptureServer& service() { return *servers_[0]; }
    CaptureServer& agent() { return *servers_[1]; }

    std::vector<std::unique_ptr<CaptureServer>> servers_;
    std::string address_;
};

TEST(DeviceProtocolTable, FixedBodiesAndTemplates) {
    EXPECT_EQ(kPreferencesBody.size(), 111u);
    // The body is a brace, three line breaks with a blank after each of the first two, and a
    // closing brace: 1 + 2 + 1 + 2 + 1 + 2 + 1 = 10 bytes.
    EXPECT_EQ(kNorvikRebootBody.size(), 10u);
    // The level goes in without quotes, as a JSON number, and exactly as the caller wrote it: "1"
    // does not become 1.0.
    EXPECT_EQ(toText(setBrightnessBody("0.7")), "{\"level\":0.7}");
    EXPECT_EQ(toText(setBrightnessBody("1")), "{\"level\":1}");
    EXPECT_EQ(requestUrl("192.168.100.7", DeviceRequest::stopScript),
              "192.168.100.7:46952/recycle");
    EXPECT_EQ(requestForms().size(), 13u);
    for (const RequestForm& form : requestForms()) {
        // Compares addresses, not contents: looking up a form's request must lead back to the same
        // table entry, so two entries for one request would fail.
        EXPECT_EQ(&requestForm(form.request), &form);
        // The method follows from the kind of body. deviceInfo is a POST although it sends no
        // bytes, so its kind of body is not "none".
        EXPECT_EQ(form.method, form.body == RequestBody::none ? "GET" : "POST");
        bool oneMillisecond = form.request == DeviceRequest::deviceInfo ||
                              form.request == DeviceRequest::rebootVondrel;
        EXPECT_EQ(form.timeoutMs.has_value(), oneMillisecond);
        if (oneMillisecond) {
            EXPECT_EQ(*form.timeoutMs, 1);
        }
    }
}

TEST_F(DeviceProtocolTest, EveryRequestObjectRowGoesOutExactly) {
    struct Row {
        // callerBody is what the test passes in and body is what must arrive. They differ for
        // setPreferences, where the caller passes nothing and the table's fixed body goes out.
        DeviceRequest request;
        std::optional<Bytes> callerBody;
        std::string line;
        std::string body;
    };
    // The length is given because the script contains a zero byte: 11 characters, the zero and
    // "tail" make 16. Built without a length, the string would end after 11 and the test would no
    // longer show that scripts pass through whole.
    const std::string script("print('hi')\0tail", 16);
    const std::vector<Row> rows = {
        {DeviceRequest::deviceInfo, std::nullopt, "POST /deviceinfo HTTP/1.1", ""},
        {DeviceRequest::stopScript, std::nullopt, "GET /recycle HTTP/1.1", ""},
        {DeviceRequest::runScript, toBytes(script), "POST /spawn HTTP/1.1", script},
        {DeviceRequest::runScript, Bytes{}, "POST /spawn HTTP/1.1", ""},
        {DeviceRequest::uploadScript, toBytes("{\"filename\":\"a.lua\", \"data\":\"eA==\"}"),
         "POST /write_script_file HTTP/1.1", "{\"filename\":\"a.lua\", \"data\":\"eA==\"}"},
        {DeviceRequest::rebootVondrel, std::nullopt, "GET /reboot2 HTTP/1.1", ""},
        {DeviceRequest::respring, std::nullopt, "GET /respring HTTP/1.1", ""},
        {DeviceRequest::lockScreen, std::nullopt, "GET /lock_screen HTTP/1.1", ""},
        {DeviceRequest::unlockScreen, std::nullopt, "GET /unlock_screen HTTP/1.1", ""},
        {DeviceRequest::setPreferences, std::nullopt, "POST /set_user_conf HTTP/1.1",
         std::string(kPreferencesBody)},
        {DeviceRequest::setBrightness, setBrightnessBody("0.7"), "POST /set_brightness HTTP/1.1",
         "{\"level\":0.7}"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        Bytes reply = sendDeviceRequest(address_, row.request, row.callerBody);
        EXPECT_EQ(toText(reply), "{\"message\":\"ok\"}") << row.line;
        // Each row must add exactly one request, so entry i belongs to row i. The check is fatal
        // because the next line indexes with i.
        ASSERT_EQ(service().requests().size(), i + 1) << row.line;
        const CapturedRequest request = service().requests()[i];
        const std::string host = address_ + ":46952";
        const std::string url =
            "http://" + address_ + std::string(requestForm(row.request).urlTail);
        EXPECT_EQ(request.requestLine, row.line);
        // The whole list is compared, so a header that is missing, extra or out of order fails the
        // row.
        Headers expected = {{"Host", host},
                            {"Accept", kRequestAccept},
                            {"Accept-Language", "zh-cn"},
                            {"Referer", url},
                            {"User-Agent", kRequestAgent}};
        // A POST with an empty body still carries both content headers, with a length of 0; a GET
        // carries neither.
        if (requestForm(row.request).method == "POST") {
            expected.emplace_back("Content-Type", kForm);
            expected.emplace_back("Content-Length", std::to_string(row.body.size()));
        }
        EXPECT_EQ(request.headers, expected) << row.line;
        EXPECT_EQ(request.body, row.body) << row.line;
    }
    EXPECT_TRUE(agent().requests().empty());
}

// What the library tells of its transfers while a test listens (net::setTransferTrace).
std::mutex traceMutex;
// Collects the trace between two calls of takeTrace; both functions take traceMutex before
// touching it.
std::string traceText;

void noteTraceLine(std::string_view line) {
    std::lock_guard<std::mutex> guard(traceMutex);
    traceText += line;
}

// Empties the buffer as it returns it, so each check sees only the lines recorded since the
// previous call.
std::string takeTrace() {
    std::lock_guard<std::mutex> guard(traceMutex);
    return std::exchange(traceText, std::string());
}

// Every address is an IP literal, so no request leaves an entry in the library's name cache,
// which it would walk on every later request of the thread: whatever a form (or the monitor's
// frame fetch, set up once for many frames) sent first, its second request to the same phone
// finds no entry there.
TEST_F(DeviceProtocolTest, NoRequestLeavesANameCacheEntryForTheNext) {
    net::setTransferTrace(noteTraceLine);
    // The first check guards the second: with no trace recorded at all, the search for "DNS cache"
    // would also find nothing and pass.
    auto expectNoCacheHit = [&](const std::string& trace) {
        EXPECT_NE(trace.find("Trying " + address_), std::string::npos) << "the trace is heard";
        EXPECT_EQ(trace.find("DNS cache"), std::string::npos) << trace;
    };
    for (const RequestForm& form : requestForms()) {
        SCOPED_TRACE(std::string(form.urlTail));
        // Throws away whatever is left from before, so a failure is reported under the form that
        // caused it.
        takeTrace();
        // An entry left by the first request would only show when the second one looks for it.
        for (int i = 0; i < 2; ++i) {
            sendDeviceRequest(address_, form.request);
        }
        expectNoCacheHit(takeTrace());
    }
    {
        SCOPED_TRACE("the monitor's frame fetch");
        // Both fetches go through one object, since the reuse of its single setup is what is being
        // checked.
        LiveFrameFetch frames(nullptr);
        Bytes body;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(frames.fetch(address_, body).failure, net::RequestFailure::none);
        }
        expectNoCacheHit(takeTrace());
    }
    // Without this, transfers of later tests would go on filling the buffer.
    net::setTransferTrace(nullptr);
}

// A view's frame fetch is set up once and then serves every frame for as long as the view is
// open: nothing one reply counts (header lines, bytes) may carry over into the limits of the
// next. Each reply here has a dozen header lines, so a count that carried over would reach the
// reply's line limit within a few hundred frames.
TEST_F(DeviceProtocolTest, TheFrameFetchServesFrameAfterFrameWithoutWearingOut) {
    Headers headers;
    for (int i = 0; i < 10; ++i) {
        headers.emplace_back("X-Frame-" + std::to_string(i), "v");
    }
    // The blank after D8 matters: "f" is a hex digit, so without the blank it would be read as
    // part of the escape.
    service().setDefaultReply(test::replyWith("\xFF\xD8 frame", headers));
    LiveFrameFetch frames(nullptr);
    Bytes body;
    constexpr int kFrames = 600;
    int good = 0;
    for (int i = 0; i < kFrames; ++i) {
        // The same body object is passed for all frames. Comparing it whole shows that nothing of
        // the previous frame stays in front of the new one.
        const auto reply = frames.fetch(address_, body);
        if (reply.failure != net::RequestFailure::none) {
            ADD_FAILURE() << "frame " << i << " failed: " << static_cast<int>(reply.failure);
            // Stops at the first failed frame, so a fetch that wears out gives one message with
            // its frame number, not hundreds.
            break;
        }
        good += toText(body) == "\xFF\xD8 frame";
    }
    EXPECT_EQ(good, kFrames);
}

TEST_F(DeviceProtocolTest, NorvikRebootCarriesOneJsonContentType) {
    sendDeviceRequest(address_, DeviceRequest::rebootNorvik);
    ASSERT_EQ(agent().requests().size(), 1u);
    const CapturedRequest request = agent().requests()[0];
    EXPECT_EQ(request.requestLine, "POST /system/reboot HTTP/1.1");
    // Counts the header because a default form type sent beside the JSON one would go unnoticed if
    // only a single value were read.
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Referer"), "http://" + address_ + ":58081/system/reboot");
    EXPECT_EQ(request.body, "{\r\n \r\n \r\n}");
    // Searches the raw request as well, so the form type may not appear anywhere in it, whatever
    // the parsed headers say.
    EXPECT_EQ(request.raw.find(kForm), std::string::npos);
    EXPECT_NE(request.raw.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
}

TEST_F(DeviceProtocolTest, SnapshotRowsGoThroughTheFetchRoutine) {
    for (DeviceRequest which : {DeviceRequest::liveFrame, DeviceRequest::screenshot}) {
        sendDeviceRequest(address_, which);
    }
    ASSERT_EQ(service().requests().size(), 2u);
    // Must stay in the order the requests were sent above, because the recorded requests are
    // matched by index.
    std::vector<std::string> tails = {
        "/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1",
        "/snapshot?ext=png&orient=0"};
    for (std::size_t i = 0; i < tails.size(); ++i) {
        const CapturedRequest request = service().requests()[i];
        EXPECT_EQ(request.requestLine, "GET " + tails[i] + " HTTP/1.1");
        Headers expected = {{"Host", address_ + ":46952"},
                            {"Accept", "*/*"},
                            {"Referer", address_ + ":46952" + tails[i]},
                            {"Accept-Language", "zh-cn"},
                            {"User-Agent", kFetchAgent}};
        EXPECT_EQ(request.headers, expected);
    }
}

TEST_F(DeviceProtocolTest, OneMillisecondRowsStillGetASlowishReply) {
    ScriptedReply slowish;
    slowish.body = "{\"data\":{\"wifi_ip\":\"" + address_ + "\"}}";
    // 200 ms is far beyond the 1 ms in this request's table entry, yet the whole body must arrive:
    // that value does not cap the wait for a reply.
    slowish.delay = std::chrono::milliseconds(200);
    service().setDefaultReply(slowish);
    EXPECT_EQ(toText(sendDeviceRequest(address_, DeviceRequest::deviceInfo)), slowish.body);
}

TEST_F(DeviceProtocolTest, StopTokenEndsARequestInFlight) {
    service().setDefaultReply(test::replyEnding(ScriptedReply::Ending::hang));
    auto token = std::make_shared<StopToken>();
    auto start = std::chrono::steady_clock::now();
    // Has to be set up before the request, because sendDeviceRequest keeps this thread until the
    // request has ended.
    test::StopWhenRequested stopper(service(), [&] { token->request(); });
    Bytes reply = sendDeviceRequest(address_, DeviceRequest::stopScript, std::nullopt, token);
    stopper.join();
    // sendDeviceRequest gives only a body, so a stopped request shows as an empty one; the reason
    // is visible only through sendDeviceRequestDetailed.
    EXPECT_TRUE(reply.empty());
    // Far below the 30-second receive time-out that would otherwise end it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              15.0);
}

TEST(DeviceProtocolAddress, OnlyDottedQuadsAreDeviceAddresses) {
    // Blanks around the address and a zero-padded octet (031) are accepted. A blank inside, an
    // octet above 255, hex digits, a missing or extra octet, and anything after the address such
    // as a port or path are not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true},
        {"192.168.100.254", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.0.0.256", false},
        {"127.0.0.1:8080/x?", false},
        {"127.0.0.1/recycle#", false},
        {"localhost", false},
        {" 127.0.0.1", true},
        {"127.0.0.1 ", true},
        {"\t127.0.0.1\r\n", true},
        {"127.0.42.031", true},
        {"127. 0.0.1", false},
        {"0x7f.0.0.1", false},
        {"127..0.1", false},
        {"1270.0.0.1", false},
    };
    for (const auto& [address, valid] : cases) {
        EXPECT_EQ(isDeviceAddress(address), valid) << address;
    }
}

TEST_F(DeviceProtocolTest, ReportedAddressWithAPortOrPathIsNotCommanded) {
    // A phone that reported "host:port/path" must not steer the command to another service.
    const std::string steered = address_ + ":" + std::to_string(service().port()) + "/x?";
    EXPECT_TRUE(sendDeviceRequest(steered, DeviceRequest::stopScript).empty());
    EXPECT_TRUE(sendDeviceRequest(steered, DeviceRequest::runScript, toBytes("x")).empty());
    EXPECT_TRUE(service().requests().empty());
}

TEST(DeviceProtocolGuard, NonLoopbackDevicesAreNeverContacted) {
    // The gate refuses every socket, so nothing could leave the box even if the guard failed.
    net::SocketGate gate;
    for (const RequestForm& form : requestForms()) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(sendDeviceRequest("192.168.100.7", form.request).empty());
        // A quick return shows that the address was turned down at once, without waiting for a
        // connection to time out.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  5.0);
    }
    // Zero attempts means the refusal came before any socket was tried, so the gate never had to
    // act.
    EXPECT_EQ(gate.attempts(), 0u);
}

using net::RequestFailure;
using testing_support::compressed;
using testing_support::secondsSince;

// An address of 127.0.0.0/8 on which nothing listens on the service's port.
std::string closedAddress() {
    // The server only serves to find a loopback address. It is destroyed on return, which closes
    // the port, and the address is returned as a string of its own.
    auto servers = test::captureServersOnPorts({46952});
    return servers[0]->address();
}

TEST_F(DeviceProtocolTest, EachFailureComesBackAsItsReason) {
    struct Row {
        const char* what;
        DeviceRequest request;
        ScriptedReply reply;
        RequestFailure failure;
    };
    ScriptedReply bigText = test::replyWith(std::string(kTextReplyCap + 1, 'm'));
    // Small on the wire but one byte over the cap once unpacked, so it is caught only if decoded
    // bytes are counted.
    ScriptedReply bomb = test::replyWith(compressed(std::string(kTextReplyCap + 1, 'z'), true),
                                         {{"Content-Encoding", "gzip"}});
    ScriptedReply damaged = test::replyWith("not gzip at all", {{"Content-Encoding", "gzip"}});
    const std::vector<Row> rows = {
        {"answered", DeviceRequest::stopScript, test::replyWith("{\"message\":\"ok\"}"),
         RequestFailure::none},
        {"error status still answers", DeviceRequest::stopScript,
         [] {
             // A 500 is still an answer: the transfer succeeded, so the failure is "none" and the
             // body is kept.
             ScriptedReply r = test::replyWith("nope");
             r.status = 500;
             return r;
         }(),
         RequestFailure::none},
        {"silent past the probe's limits", DeviceRequest::deviceInfo,
         test::replyEnding(ScriptedReply::Ending::hang), RequestFailure::timedOut},
        {"over the text cap", DeviceRequest::stopScript, bigText, RequestFailure::tooLarge},
        {"over the text cap once decoded", DeviceRequest::stopScript, bomb,
         RequestFailure::tooLarge},
        {"damaged encoding", DeviceRequest::stopScript, damaged, RequestFailure::other},
        {"connection reset", DeviceRequest::stopScript,
         test::replyEnding(ScriptedReply::Ending::reset), RequestFailure::other},
    };
    for (const Row& row : rows) {
        service().setDefaultReply(row.reply);
        const auto start = test::StopWhenRequested::Clock::now();
        DeviceReply reply = sendDeviceRequestDetailed(address_, row.request);
        EXPECT_EQ(reply.failure, row.failure) << row.what;
        // The body is empty exactly when there is a failure; no partial text is handed to the
        // caller.
        EXPECT_EQ(reply.body.empty(), row.failure != RequestFailure::none) << row.what;
        EXPECT_LT(secondsSince(start), 15.0) << row.what;
    }
    // One request per row: neither a reset connection nor a time-out makes the code send the
    // command a second time.
    ASSERT_EQ(service().requests().size(), rows.size());
}

TEST(DeviceProtocolFailure, RefusedAndBadAddressesAreToldApart) {
    const std::string closed = closedAddress();
    EXPECT_EQ(sendDeviceRequestDetailed(closed, DeviceRequest::stopScript).failure,
              RequestFailure::refused);
    // The snapshot requests use a different routine from the text commands, so both are checked
    // for the same reason.
    EXPECT_EQ(sendDeviceRequestDetailed(closed, DeviceRequest::liveFrame).failure,
              RequestFailure::refused);
    // Created only now, because the refused connections above needed real sockets.
    net::SocketGate gate;
    // The last two entries look almost right: one ends in an extra dot, the other begins with
    // full-width digits.
    for (const char* bad : {"", "localhost", "127.0.0.1:46952", "127.0.0.1/x", "127.0.0.256",
                            "127.0.0", "0177.0.0.1.", "１２７.0.0.1"}) {
        for (DeviceRequest request :
             {DeviceRequest::deviceInfo, DeviceRequest::runScript, DeviceRequest::screenshot}) {
            DeviceReply reply = sendDeviceRequestDetailed(bad, request, toBytes("x"));
            EXPECT_EQ(reply.failure, RequestFailure::badAddress) << bad;
            EXPECT_TRUE(reply.body.empty()) << bad;
        }
    }
    EXPECT_EQ(gate.attempts(), 0u);
}

TEST_F(DeviceProtocolTest, EachPurposeHasItsCapOnTheBodyAsReceived) {
    struct Row {
        DeviceRequest request;
        std::size_t cap;
    };
    const std::vector<Row> rows = {
        {DeviceRequest::deviceInfo, 1u << 20},  {DeviceRequest::lockScreen, 1u << 20},
        {DeviceRequest::runScript, 1u << 20},   {DeviceRequest::liveFrame, 16u << 20},
        {DeviceRequest::screenshot, 64u << 20},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(requestForm(row.request).replyCap, row.cap);
        // A body of exactly the cap must arrive whole; the limit is inclusive, and one byte more
        // fails below.
        service().setDefaultReply(test::replyWith(std::string(row.cap, 'c')));
        DeviceReply full = sendDeviceRequestDetailed(address_, row.request);
        EXPECT_EQ(full.failure, RequestFailure::none) << row.cap;
        EXPECT_EQ(full.body.size(), row.cap);
        service().setDefaultReply(test::replyWith(std::string(row.cap + 1, 'c')));
        DeviceReply over = sendDeviceRequestDetailed(address_, row.request);
        EXPECT_EQ(over.failure, RequestFailure::tooLarge) << row.cap;
        EXPECT_TRUE(over.body.empty());
    }
}

TEST_F(DeviceProtocolTest, AReadyMadeFrameUrlGetsTheFramesRules) {
    const std::string url = requestUrl(address_, DeviceRequest::liveFrame);
    service().setDefaultReply(test::replyWith(std::string(kFrameReplyCap + 1, 'j')));
    EXPECT_EQ(sendDeviceUrl(url, DeviceRequest::liveFrame).failure, RequestFailure::tooLarge);
    // Same port but another address, so the redirect differs from the phone only by its host.
    auto others = test::captureServersOnPorts({46952});
    ScriptedReply away;
    away.status = 302;
    away.headers = {{"Location", "http://" + others[0]->hostPort() + "/snapshot"}};
    service().setDefaultReply(away);
    EXPECT_EQ(sendDeviceUrl(url, DeviceRequest::liveFrame).failure, RequestFailure::other);
    EXPECT_TRUE(others[0]->requests().empty());
    net::SocketGate gate;
    // Here the text has to begin with the address itself. A leading blank, which isDeviceAddress
    // accepts around a bare address, is refused in a URL, and so is the extra zero that makes a
    // first octet of four digits.
    for (const std::string& bad : {std::string("localhost:46952/snapshot"), "0" + url, " " + url}) {
        EXPECT_EQ(sendDeviceUrl(bad, DeviceRequest::liveFrame).failure, RequestFailure::badAddress)
            << bad;
    }
    EXPECT_EQ(gate.attempts(), 0u);
}

TEST_F(DeviceProtocolTest, DecodedBodyAtTheCapPassesAndOneByteMoreFails) {
    // The compressed body is far below the cap in both rounds, so only the decoded size can make
    // the difference. At the cap it arrives whole, one byte above it comes back empty.
    for (std::size_t size : {kTextReplyCap, kTextReplyCap + 1}) {
        service().setDefaultReply(test::replyWith(compressed(std::string(size, 'd'), false),
                                                  {{"Content-Encoding", "deflate"}}));
        DeviceReply reply = sendDeviceRequestDetailed(address_, DeviceRequest::respring);
        EXPECT_EQ(reply.failure,
                  size > kTextReplyCap ? RequestFailure::tooLarge : RequestFailure::none);
        EXPECT_EQ(reply.body.size(), size > kTextReplyCap ? 0u : size);
    }
}

// Restores the process-wide budget's limit when a test is done with it.
class BudgetLimit {
  public:
    // Saves the limit before changing it. Objects may be nested: they are destroyed in reverse
    // order and each puts back the limit it found.
    explicit BudgetLimit(std::size_t limit) : saved_(net::ReplyBudget::process().limit()) {
        net::ReplyBudget::process().setLimit(limit);
    }
    ~BudgetLimit() { net::ReplyBudget::process().setLimit(saved_); }

  private:
    std::size_t saved_;
};

TEST_F(DeviceProtocolTest, ATransferThatWouldPassTheBudgetIsCut) {
    // 600 KiB is below each request's own cap, so in this test only the shared budget can refuse
    // it.
    service().setDefaultReply(test::replyWith(std::string(600 * 1024, 'f')));
    {
        BudgetLimit limit(512 * 1024);
        // Under its own 16 MiB cap, but more than the whole fleet may hold at once.
        EXPECT_EQ(sendDeviceRequestDetailed(address_, DeviceRequest::liveFrame).failure,
                  RequestFailure::tooLarge);
        // Bytes already held by other transfers count too.
        BudgetLimit roomy(1024 * 1024);
        // Stands in for a second transfer. It holds 512 of the 1024 KiB, which leaves 512, too
        // little for the 600 KiB reply.
        net::BudgetHold other;
        ASSERT_TRUE(other.growTo(512 * 1024));
        EXPECT_EQ(sendDeviceRequestDetailed(address_, DeviceRequest::stopScript).failure,
                  RequestFailure::tooLarge);
        // Must come before the last request of this block, which needs 600 of the 1024 KiB.
        other.release();
        {
            // Header bytes are received bytes too.
            BudgetLimit tight(128 * 1024);
            ScriptedReply wordy = test::replyWith("{}");
            // 8 headers of 25000 bytes are 200000 bytes, above the 131072 allowed here, while the
            // body has only two. Without counting headers this reply would pass.
            for (int i = 0; i < 8; ++i) {
                wordy.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(25000, 'h'));
            }
            // Queued for one request only; the next one gets the 600 KiB default again.
            service().queueReply(wordy);
            EXPECT_EQ(sendDeviceRequestDetailed(address_, DeviceRequest::stopScript).failure,
                      RequestFailure::tooLarge);
        }
        // The tight limit ended with its block, so 1 MiB applies again, and with the other hold
        // released the full reply fits.
        DeviceReply fits = sendDeviceRequestDetailed(address_, DeviceRequest::stopScript);
        EXPECT_EQ(fits.failure, RequestFailure::none);
        EXPECT_EQ(fits.body.size(), 600u * 1024u);
    }
    // A finished transfer holds nothing; the caller's copy is outside the budget.
    EXPECT_EQ(net::ReplyBudget::process().held(), 0u);
}

// Requests its token after `bound` unless destroyed first: a request that would otherwise hang
// ends as stopped, and the test fails on that instead of hanging.
class HangBound {
  public:
    explicit HangBound(std::chrono::seconds bound)
        : token_(std::make_shared<StopToken>()), thread_([this, bound] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The predicate covers an early wake-up and a done_ set before the wait began. The
              // result is false only if the bound has passed and the owner is still not done.
              if (!changed_.wait_for(lock, bound, [this] { return done_; })) {
                  token_->request();
              }
          }) {}
    ~HangBound() {
        {
            // The flag is set under the mutex, so the thread cannot check it, miss the change and
            // then sleep through the notification.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // The thread uses this object's members, so it has to end before they are destroyed.
        thread_.join();
    }
    // Shared, so a request that holds the token can still use it independently of this object's
    // lifetime.
    std::shared_ptr<StopToken> token() const { return token_; }

  private:
    std::shared_ptr<StopToken> token_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    // Declared last on purpose: members are initialised in this order, and the thread uses the
    // token, the mutex, the condition and the flag as soon as it starts.
    std::thread thread_;
};

TEST_F(DeviceProtocolTest, ATricklingPhoneHoldsTheProbeNoLongerThanItsDeadline) {
    // Fast enough for every idle limit and the minimum rate, endless all the same.
    ScriptedReply trickle = test::replyEnding(ScriptedReply::Ending::trickle);
    // 64 bytes every 50 ms is about 1280 bytes a second.
    trickle.trickleBytes = 64;
    trickle.trickleInterval = std::chrono::milliseconds(50);
    service().setDefaultReply(trickle);
    for (DeviceRequest request : {DeviceRequest::deviceInfo, DeviceRequest::rebootVondrel}) {
        HangBound bound(std::chrono::seconds(15));  // the deadline itself is 3 s
        DeviceReply reply =
            sendDeviceRequestDetailed(address_, request, std::nullopt, bound.token());
        // timedOut, not stopped, is what proves the point: the request's own deadline ended it,
        // not the token of the HangBound.
        EXPECT_EQ(reply.failure, RequestFailure::timedOut);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST(DeviceProtocolFanOut, ASubnetProbeWithOneTricklingPhoneEndsWithThatProbesDeadline) {
    auto servers = test::captureServersOnPorts({46952});
    CaptureServer& trickler = *servers[0];
    ScriptedReply trickle = test::replyEnding(ScriptedReply::Ending::trickle);
    trickle.trickleBytes = 64;
    trickle.trickleInterval = std::chrono::milliseconds(50);
    trickler.setDefaultReply(trickle);
    // Keeps everything up to and including the last dot, so appending a host number gives a
    // neighbour in the same /24.
    const std::string prefix = trickler.address().substr(0, trickler.address().rfind('.') + 1);
    // One worker per host, as the scan runs them; the rest of the /24 has nothing listening.
    HangBound bound(std::chrono::seconds(20));
    // Sized in advance: each worker writes only its own slot and the vector never grows, so no
    // lock is needed.
    std::vector<DeviceReply> replies(255);
    std::vector<std::thread> workers;
    const auto start = test::StopWhenRequested::Clock::now();
    for (int host = 1; host <= 255; ++host) {
        // The host number is captured by value, since the loop has moved on by the time the worker
        // runs.
        workers.emplace_back([&, host] {
            replies[static_cast<std::size_t>(host - 1)] =
                sendDeviceRequestDetailed(prefix + std::to_string(host), DeviceRequest::deviceInfo,
                                          std::nullopt, bound.token());
        });
    }
    // The replies may be read only after all workers have finished writing them.
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("255 probes, one trickling: %.2f s\n", secondsSince(start));
    const std::string last = trickler.address().substr(prefix.size());
    // Host 1 is stored in slot 0, so the slot is the last octet minus one.
    EXPECT_EQ(replies[static_cast<std::size_t>(std::stoi(last) - 1)].failure,
              RequestFailure::timedOut);
    EXPECT_EQ(trickler.requests().size(), 1u);
}

TEST_F(DeviceProtocolTest, RequestsGoToTheCanonicalAddress) {
    // The server's address with its last octet zero-padded, and with blanks around it.
    const std::size_t lastDot = address_.rfind('.');
    // An address ending in .7 becomes one ending in .07, which must be read as decimal and reach
    // the same server.
    const std::string padded = address_.substr(0, lastDot + 1) + "0" + address_.substr(lastDot + 1);
    const std::vector<std::string> reported = {padded, " " + address_ + " ", "\t" + padded};
    for (const std::string& address : reported) {
        EXPECT_EQ(toText(sendDeviceRequest(address, DeviceRequest::lockScreen)),
                  "{\"message\":\"ok\"}")
            << address;
        // Sent as well because snapshots take the other routine, which has to clean up the address
        // in the same way.
        sendDeviceRequest(address, DeviceRequest::liveFrame);
    }
    const auto requests = service().requests();
    // Three spellings with two requests each make six; a spelling that was refused would be
    // missing here.
    ASSERT_EQ(requests.size(), 2 * reported.size());
    for (const CapturedRequest& request : requests) {
        EXPECT_EQ(request.header("Host"), address_ + ":46952");
        EXPECT_NE(request.header("Referer").find(address_ + ":46952/"), std::string::npos);
    }
    EXPECT_EQ(requestUrl(padded, DeviceRequest::stopScript), address_ + ":46952/recycle");
}

// 307 is used because the client has to repeat the same method and body at the new place, so
// following it wrongly would hand over the script as well.
ScriptedReply temporaryRedirect(const std::string& location) {
    ScriptedReply moved;
    moved.status = 307;
    moved.reason = "Temporary Redirect";
    moved.headers = {{"Location", location}};
    return moved;
}

TEST_F(DeviceProtocolTest, RedirectsAreFollowedOnlyWithinThePhonesService) {
    // Listens on the same port as the phone's service, so only the address tells the two apart.
    auto others = test::captureServersOnPorts({46952});
    CaptureServer& elsewhere = *others[0];
    elsewhere.setDefaultReply(test::replyWith("{\"message\":\"stolen\"}"));
    struct Row {
        DeviceRequest request;
        std::optional<Bytes> body;
    };
    const std::vector<Row> rows = {{DeviceRequest::runScript, toBytes("secret script")},
                                   {DeviceRequest::uploadScript, toBytes("{\"data\":\"eA==\"}")},
                                   {DeviceRequest::stopScript, std::nullopt},
                                   {DeviceRequest::deviceInfo, std::nullopt},
                                   {DeviceRequest::liveFrame, std::nullopt},
                                   {DeviceRequest::screenshot, std::nullopt}};
    for (const Row& row : rows) {
        // Queued, not set as default, so it answers exactly one request.
        service().queueReply(temporaryRedirect("http://" + elsewhere.hostPort() + "/spawn"));
        DeviceReply reply = sendDeviceRequestDetailed(address_, row.request, row.body);
        EXPECT_EQ(reply.failure, RequestFailure::other);
        EXPECT_TRUE(reply.body.empty());
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    // One request per row so far: a refused redirect is not followed by another try at the phone.
    EXPECT_EQ(service().requests().size(), rows.size());

    // Another service of the same phone is another origin: not followed either.
    agent().setDefaultReply(test::replyWith("{\"message\":\"moved\"}"));
    for (const Row& row : rows) {
        // The phone's own address with the other port: a matching host alone is not enough.
        service().queueReply(temporaryRedirect("http://" + address_ + ":58081/moved"));
        DeviceReply reply = sendDeviceRequestDetailed(address_, row.request, row.body);
        EXPECT_EQ(reply.failure, RequestFailure::other);
        EXPECT_TRUE(reply.body.empty());
    }
    EXPECT_TRUE(agent().requests().empty());

    // Within the service: a padded octet, a path of its own.
    const std::size_t lastDot = address_.rfind('.');
    const std::string padded =
        address_.substr(0, lastDot + 1) + "00" + address_.substr(lastDot + 1);
    // Two rounds of six rows have been recorded by now, so the requests of the next loop are found
    // from this offset.
    const std::size_t before = service().requests().size();
    for (const Row& row : rows) {
        // Two replies per row, in this order: the redirect for the original request, then the
        // answer for the one that follows it.
        service().queueReply(temporaryRedirect("http://" + padded + ":46952/moved"));
        service().queueReply(test::replyWith("{\"message\":\"moved\"}"));
        DeviceReply reply = sendDeviceRequestDetailed(address_, row.request, row.body);
        EXPECT_EQ(reply.failure, RequestFailure::none);
        EXPECT_EQ(toText(reply.body), "{\"message\":\"moved\"}");
    }
    const auto requests = service().requests();
    // Each row now causes two requests at the same server, the original and the redirected one.
    ASSERT_EQ(requests.size(), before + 2 * rows.size());
    // The first row is runScript: its original request is at index "before" and the redirected one
    // directly after it.
    const auto& moved = requests[before + 1];
    EXPECT_EQ(moved.requestLine, "POST /moved HTTP/1.1");
    EXPECT_EQ(moved.body, "secret script");  // a 307 keeps the method and body
    // The redirect named a zero-padded address, but the request goes out under the plain form.
    EXPECT_EQ(moved.header("Host"), address_ + ":46952");
}

}  // namespace
}  // namespace vondrel
