#include "control/DeviceProtocol.h"

#include <gtest/gtest.h>

#include <map>

#include "CaptureServer.h"
#include "ClientDefaults.h"
#include "StopWhenRequested.h"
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

constexpr const char* kForm = "application/x-www-form-urlencoded";

// Both services of one simulated phone, on a loopback address of their own.
class DeviceProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        servers_ = test::captureServersOnPorts({46952, 58081});
        address_ = servers_[0]->address();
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
    EXPECT_EQ(kNorvikRebootBody.size(), 10u);
    EXPECT_EQ(toText(setBrightnessBody("0.7")), "{\"level\":0.7}");
    EXPECT_EQ(toText(setBrightnessBody("1")), "{\"level\":1}");
    EXPECT_EQ(requestUrl("192.168.100.7", DeviceRequest::stopScript),
              "192.168.100.7:46952/recycle");
    EXPECT_EQ(requestForms().size(), 13u);
    for (const RequestForm& form : requestForms()) {
        EXPECT_EQ(&requestForm(form.request), &form);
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
        DeviceRequest request;
        std::optional<Bytes> callerBody;
        std::string line;
        std::string body;
    };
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
        ASSERT_EQ(service().requests().size(), i + 1) << row.line;
        const CapturedRequest request = service().requests()[i];
        const std::string host = address_ + ":46952";
        const std::string url =
            "http://" + address_ + std::string(requestForm(row.request).urlTail);
        EXPECT_EQ(request.requestLine, row.line);
        Headers expected = {{"Host", host},
                            {"Accept", kRequestAccept},
                            {"Accept-Language", "zh-cn"},
                            {"Referer", url},
                            {"User-Agent", kRequestAgent}};
        if (requestForm(row.request).method == "POST") {
            expected.emplace_back("Content-Type", kForm);
            expected.emplace_back("Content-Length", std::to_string(row.body.size()));
        }
        EXPECT_EQ(request.headers, expected) << row.line;
        EXPECT_EQ(request.body, row.body) << row.line;
    }
    EXPECT_TRUE(agent().requests().empty());
}

TEST_F(DeviceProtocolTest, NorvikRebootCarriesOneJsonContentType) {
    sendDeviceRequest(address_, DeviceRequest::rebootNorvik);
    ASSERT_EQ(agent().requests().size(), 1u);
    const CapturedRequest request = agent().requests()[0];
    EXPECT_EQ(request.requestLine, "POST /system/reboot HTTP/1.1");
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Referer"), "http://" + address_ + ":58081/system/reboot");
    EXPECT_EQ(request.body, "{\r\n \r\n \r\n}");
    EXPECT_EQ(request.raw.find(kForm), std::string::npos);
    EXPECT_NE(request.raw.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
}

TEST_F(DeviceProtocolTest, SnapshotRowsGoThroughTheFetchRoutine) {
    for (DeviceRequest which : {DeviceRequest::liveFrame, DeviceRequest::screenshot}) {
        sendDeviceRequest(address_, which);
    }
    ASSERT_EQ(service().requests().size(), 2u);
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
    slowish.delay = std::chrono::milliseconds(200);
    service().setDefaultReply(slowish);
    EXPECT_EQ(toText(sendDeviceRequest(address_, DeviceRequest::deviceInfo)), slowish.body);
}

TEST_F(DeviceProtocolTest, StopTokenEndsARequestInFlight) {
    service().setDefaultReply(test::replyEnding(ScriptedReply::Ending::hang));
    auto token = std::make_shared<StopToken>();
    auto start = std::chrono::steady_clock::now();
    test::StopWhenRequested stopper(service(), [&] { token->request(); });
    Bytes reply = sendDeviceRequest(address_, DeviceRequest::stopScript, std::nullopt, token);
    stopper.join();
    EXPECT_TRUE(reply.empty());
    // Far below the 30-second receive time-out that would otherwise end it.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              15.0);
}

TEST(DeviceProtocolAddress, OnlyDottedQuadsAreDeviceAddresses) {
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
    for (const RequestForm& form : requestForms()) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(sendDeviceRequest("192.168.100.7", form.request).empty());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  5.0);
    }
}

}  // namespace
}  // namespace vondrel
