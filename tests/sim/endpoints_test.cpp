// Each device service request against a running fleet: the reply, and the state it leaves.
#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <functional>

#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "RawHttp.h"
#include "SimProcess.h"

namespace vondrel::test {
namespace {

using nlohmann::json;

// Throws when the body is not JSON, as with the empty body of a phone that is offline, and the
// calling test then fails.
json state(const std::string& ip) {
    return json::parse(simGet(ip, "/sim/state").body);
}

// One simulator process serves the whole suite, so what a test changes on a phone stays for the
// tests after it. The tests share out the phones for that reason: scripts and reboots go to ip(1),
// while ip(0) never gets a script and can be expected to report that it is not running.
class SimEndpoints : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SimProcess::Options options;
        // Three phones share these settings, and the fleet JSON then changes single ones: host 11
        // is ip(1) with its longer reboot, host 12 is ip(2) with a name of its own and no port
        // 58081.
        options.count = 3;
        options.args = {"--reboot-ms", "400", "--width", "320", "--height", "568"};
        // The phone the reboot test takes down stays down long enough that a test thread held
        // up on a loaded machine still sees it offline.
        options.fleetJson = R"({"phones":[{"host":11,"rebootMs":2500},)"
                            R"({"host":12,"has58081":false,"name":"bench phone"}]})";
        sim_ = new SimProcess(options);
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test body, so no test sends requests to a
    // simulator that did not start.
    void SetUp() override { ASSERT_TRUE(sim_->running()) << sim_->error(); }

    static SimProcess* sim_;
};
SimProcess* SimEndpoints::sim_ = nullptr;

TEST_F(SimEndpoints, ReadyLineListsEveryAddressWithItsPorts) {
    std::istringstream words(sim_->readyLine());
    // Splitting at white space and comparing whole tokens makes the last check strict: a token
    // ending in ":46952,58081" does not match one ending in ":46952", so ip(2) must list a single
    // port.
    std::set<std::string> tokens{std::istream_iterator<std::string>(words), {}};
    EXPECT_TRUE(tokens.count(sim_->ip(0) + ":46952,58081")) << sim_->readyLine();
    EXPECT_TRUE(tokens.count(sim_->ip(1) + ":46952,58081")) << sim_->readyLine();
    EXPECT_TRUE(tokens.count(sim_->ip(2) + ":46952")) << sim_->readyLine();
}

TEST_F(SimEndpoints, DeviceInfoReportsNameOwnAddressAndBooleanState) {
    const RawReply reply = simPost(sim_->ip(0), "/deviceinfo", "");
    ASSERT_EQ(reply.status, 200);
    const json doc = json::parse(reply.body);
    EXPECT_EQ(doc["data"]["devname"], "模拟设备10");
    EXPECT_EQ(doc["data"]["wifi_ip"], sim_->ip(0));
    // The type is asserted first because get<bool>() throws on a number or a string, and a 0 or 1
    // must not pass as a boolean.
    ASSERT_TRUE(doc["data"]["is_running"].is_boolean());
    EXPECT_FALSE(doc["data"]["is_running"].get<bool>());
    // The raw text is searched, not the parsed document, so a blank after the colon would fail
    // here although the JSON would mean the same.
    EXPECT_NE(reply.body.find("\"message\":\"ok\""), std::string::npos);

    const json named = json::parse(simPost(sim_->ip(2), "/deviceinfo", "").body);
    EXPECT_EQ(named["data"]["devname"], "bench phone");
}

TEST_F(SimEndpoints, SpawnRunsTheBodyAsScriptAndRecycleStopsIt) {
    const std::string ip = sim_->ip(1);
    // The CRLF, the control byte and 0xff show that the body is taken as bytes. 0xff cannot occur
    // in UTF-8, so the state gives the script in base64: 15 bytes become the 20 characters
    // expected below.
    const std::string script = "print(\"hi\")\r\n\x01\xff";
    const RawReply spawn = simPost(ip, "/spawn", script);
    EXPECT_NE(spawn.body.find("\"message\":\"ok\""), std::string::npos) << spawn.body;
    EXPECT_TRUE(json::parse(simPost(ip, "/deviceinfo", "").body)["data"]["is_running"].get<bool>());
    EXPECT_EQ(state(ip)["script"], "cHJpbnQoImhpIikNCgH/");

    const RawReply recycle = simGet(ip, "/recycle");
    EXPECT_NE(recycle.body.find("\"message\":\"ok\""), std::string::npos) << recycle.body;
    EXPECT_FALSE(
        json::parse(simPost(ip, "/deviceinfo", "").body)["data"]["is_running"].get<bool>());

    // An empty script still starts.
    simPost(ip, "/spawn", "");
    EXPECT_TRUE(state(ip)["running"].get<bool>());
    // Leaves the phone stopped for whichever test uses it next.
    simGet(ip, "/recycle");
}

TEST_F(SimEndpoints, CommandsAnswerAMessageAndChangeState) {
    const std::string ip = sim_->ip(0);
    struct Case {
        const char* method;
        const char* target;
        std::string body;
        const char* message;
        const char* member;
        json expected;
    };
    // The rows run in order on one phone and build on each other. A rejected request expects the
    // value of the row before it: level 3 is refused, so brightness is still 0.7, and "@@@" is not
    // base64, so a.lua remains the sole file. The userConf value is a JSON string holding the sent
    // text, not a nested object, whereas the doubled braces for files make an object with one
    // member.
    const std::vector<Case> cases = {
        {"POST", "/set_brightness", "{\"level\":0.7}", "ok", "brightness", 0.7},
        {"POST", "/set_brightness", "{\"level\":3}", "level out of range", "brightness", 0.7},
        {"POST", "/set_user_conf", "{\"no_idle\":true}", "ok", "userConf", "{\"no_idle\":true}"},
        {"POST", "/set_user_conf", "no json", "bad json", "userConf", "{\"no_idle\":true}"},
        {"GET", "/lock_screen", "", "ok", "locked", true},
        {"GET", "/unlock_screen", "", "ok", "locked", false},
        {"GET", "/respring", "", "ok", "resprings", 1},
        {"POST",
         "/write_script_file",
         "{\"filename\":\"a.lua\", \"data\":\"bHVhIGNvZGU=\"}",
         "ok",
         "files",
         {{"a.lua", "bHVhIGNvZGU="}}},
        {"POST",
         "/write_script_file",
         "{\"filename\":\"b.lua\", \"data\":\"@@@\"}",
         "bad base64",
         "files",
         {{"a.lua", "bHVhIGNvZGU="}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.body);
        const RawReply reply = c.body.empty() && std::string(c.method) == "GET"
                                   ? simGet(ip, c.target)
                                   : simPost(ip, c.target, c.body);
        // EXPECT lets the remaining rows run after a mismatch, and the trace above names the row
        // that failed.
        EXPECT_NE(reply.body.find(std::string("\"message\":\"") + c.message + "\""),
                  std::string::npos)
            << reply.body;
        EXPECT_EQ(state(ip)[c.member], c.expected);
    }
}

// The data decodes to the bytes 00 01 02 ff, so a zero byte or one outside ASCII that got lost on
// the way would change the base64 read back. The name checks the same for UTF-8.
TEST_F(SimEndpoints, UploadedFileKeepsItsBytesAndName) {
    const std::string ip = sim_->ip(1);
    const RawReply reply =
        simPost(ip, "/write_script_file", "{\"filename\":\"脚本.lua\", \"data\":\"AAEC/w==\"}");
    EXPECT_NE(reply.body.find("\"message\":\"ok\""), std::string::npos) << reply.body;
    EXPECT_EQ(state(ip)["files"]["脚本.lua"], "AAEC/w==");
}

TEST_F(SimEndpoints, JpegSnapshotIsAPhoneScreenThatChangesEveryRequest) {
    const std::string target =
        "/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1";
    const RawReply a = simGet(sim_->ip(0), target);
    const RawReply b = simGet(sim_->ip(0), target);
    const RawReply other = simGet(sim_->ip(1), target);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "image/jpeg");
    // Two requests to one phone must differ, and so must the pictures of two phones.
    EXPECT_NE(a.body, b.body);
    EXPECT_NE(a.body, other.body);
    EXPECT_LT(a.body.size(), 400u * 1024);

    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    // The header is read first because the pixel buffer is sized from it: 320 x 568 x 3 is 545280
    // bytes. The full decompression then shows that the picture data decodes too, not just the
    // header.
    ASSERT_EQ(tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(a.body.data()),
                                  a.body.size(), &width, &height, &subsamp, &colorspace),
              0);
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    EXPECT_EQ(tjDecompress2(handle, reinterpret_cast<const unsigned char*>(a.body.data()),
                            a.body.size(), pixels.data(), width, 0, height, TJPF_RGB, 0),
              0);
    tjDestroy(handle);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 568);
}

TEST_F(SimEndpoints, PngSnapshotHasThePngSignatureAndScreenSize) {
    const RawReply reply = simGet(sim_->ip(0), "/snapshot?ext=png&orient=0");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "image/png");
    // Guards the reads below, which reach up to byte 23.
    ASSERT_GT(reply.body.size(), 24u);
    EXPECT_EQ(reply.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Reads a big-endian number, as PNG stores them. The width is at byte 16, after the 8-byte
    // signature and the length and type of the first chunk, and the height follows at 20. Bytes 00
    // 00 01 40 give 256 + 64 = 320. The unsigned pointer keeps bytes from 0x80 up from turning
    // negative.
    auto be32 = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(reply.body.data() + at);
        return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    EXPECT_EQ(be32(16), 320);
    EXPECT_EQ(be32(20), 568);
}

TEST_F(SimEndpoints, UnknownPathAnswers404WithAMessage) {
    const RawReply reply = simGet(sim_->ip(0), "/no_such_thing");
    EXPECT_EQ(reply.status, 404);
    EXPECT_NE(reply.body.find("\"message\":\""), std::string::npos);
}

// The connection itself must fail. An HTTP error reply would mean that something listens on the
// port.
TEST_F(SimEndpoints, PhoneWithout58081RefusesThatPort) {
    const RawReply reply =
        rawExchange(sim_->ip(2), 58081, makeRequest("POST", "/system/reboot", sim_->ip(2), "{}"));
    EXPECT_FALSE(reply.connected);
}

// Both reboots answer, drop the phone off the network for the reboot time and bring it back
// with its script stopped.
TEST_F(SimEndpoints, RebootsTakeThePhoneOfflineAndBringItBack) {
    struct Case {
        int port;
        std::string request;
    };
    const std::string ip = sim_->ip(1);
    // The two ways to reboot use different ports and methods. The second body is an empty JSON
    // object spread over several lines.
    const std::vector<Case> cases = {
        {46952, makeRequest("GET", "/reboot2", ip)},
        {58081, makeRequest("POST", "/system/reboot", ip, "{\r\n \r\n \r\n}",
                            {"Content-Type: application/json"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // Gives the phone a running script, without which the check for a stopped one after the
        // reboot would prove nothing.
        simPost(ip, "/spawn", "x");
        const RawReply reply = rawExchange(ip, c.port, c.request);
        EXPECT_EQ(reply.status, 200);
        // Offline shortly after: poll until a connect fails, then until it answers again
        // (generous bounds).
        const auto poll = [](const std::function<bool()>& done) {
            // The condition is tried at least once before the time is checked, and then about
            // every 5 ms, which is short beside the 2500 ms this phone stays down.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done()) {
                if (std::chrono::steady_clock::now() > limit) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return true;
        };
        EXPECT_TRUE(poll([&] { return !simPost(ip, "/deviceinfo", "").connected; }));
        // Fatal, because state() below would throw on the empty reply of a phone that is still
        // offline.
        ASSERT_TRUE(poll([&] { return simPost(ip, "/deviceinfo", "").status == 200; }));
        EXPECT_FALSE(state(ip)["running"].get<bool>());
    }
    // The count runs across both rows and outlives a reboot, so no other test may reboot this
    // phone.
    EXPECT_EQ(state(ip)["reboots"], 2);
}

}  // namespace
}  // namespace vondrel::test
