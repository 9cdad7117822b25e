#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Bytes.h"
#include "net/RequestFailure.h"
#include "net/WebFetch.h"

namespace vondrel {

class StopToken;

// Every request the system sends to a phone's services, one form per row: the automation
// service on port 46952 and the reboot agent on port 58081. A URL is the device address
// followed by the form's tail; the HTTP layer makes it an http URL.
enum class DeviceRequest {
    deviceInfo,
    stopScript,
    runScript,
    uploadScript,
    rebootNorvik,
    rebootVondrel,
    respring,
    lockScreen,
    unlockScreen,
    setPreferences,
    setBrightness,
    liveFrame,
    screenshot,
};

enum class RequestBody {
    none,    // a GET
    empty,   // a POST with no body bytes
    caller,  // a POST whose bytes the command supplies (script, upload JSON, brightness JSON)
    fixed,   // a POST with the form's own bytes
};

enum class RequestClient { requestObject, webFetch };

enum class ReplyUse { deviceTest, message, notRead, jpegImage, pngFile };

// Reply caps by what a reply carries: a text (the probe, a command's message), a live JPEG
// frame, a PNG screenshot.
inline constexpr std::size_t kTextReplyCap = 1u << 20;
inline constexpr std::size_t kFrameReplyCap = 16u << 20;
inline constexpr std::size_t kScreenshotReplyCap = 64u << 20;

// The defaults are those of most command forms: a request object, a text reply whose message
// is shown, the HTTP layer's time-outs and headers.
struct RequestForm {
    DeviceRequest request;
    std::string_view choice;  // what the operator chose; "" for the monitor's own requests
    std::string_view method;
    std::string_view urlTail;
    RequestBody body = RequestBody::none;
    std::string_view fixedBody{};                   // the bytes of a RequestBody::fixed form
    std::optional<std::string_view> headerBlock{};  // replaces defaults of the same name
    std::optional<std::int32_t> timeoutMs{};        // none: the HTTP layer's defaults
    RequestClient client = RequestClient::requestObject;
    ReplyUse replyUse = ReplyUse::message;
    // The most bytes the reply may have, received and decoded.
    std::size_t replyCap = kTextReplyCap;
};

// The preferences body, 111 bytes.
inline constexpr std::string_view kPreferencesBody =
    "{\"no_nosim_alert\":true,\"no_low_power_alert\":true,\"no_idle\":true,"
    "\"script_on_daemon\":true,\"script_end_hint\":true}";
// The reboot agent's body, 10 bytes: a brace, three CR LF each followed by one blank but the
// last, a brace.
inline constexpr std::string_view kNorvikRebootBody = "{\r\n \r\n \r\n}";

// All forms, in the order the operator meets them.
const std::vector<RequestForm>& requestForms();
const RequestForm& requestForm(DeviceRequest request);

// The set-brightness body for a level text such as "0.7" or "1".
Bytes setBrightnessBody(std::string_view levelText);
// The device address followed by the form's tail, e.g. "192.168.100.7:46952/recycle"; an
// address that isDeviceAddress accepts is written in its canonical form.
std::string requestUrl(std::string_view address, DeviceRequest request);

// Whether `address` is a dotted-decimal IPv4 address (four decimal numbers 0..255, leading zeros
// allowed, blanks around it ignored). A phone reports its own address, and every later request
// goes to it: anything else (a host name, a port, a path) would let one phone's reply steer the
// commands to another target.
bool isDeviceAddress(std::string_view address);

// Sends one form to one device and answers the reply bytes (empty when it failed). `body` is
// used only by caller-body forms, where a missing one sends an empty body. Every form is sent
// only to an isDeviceAddress address, in its canonical form ("127.0.42.031 " goes to
// 127.0.42.31), follows redirects only within that address, and fails past the form's reply
// cap. The request ends early, empty, when `stop` or the process-wide stop is requested.
Bytes sendDeviceRequest(const std::string& address, DeviceRequest request,
                        const std::optional<Bytes>& body = std::nullopt,
                        std::shared_ptr<StopToken> stop = nullptr);

// One device request's reply together with the reason it failed, if it did.
struct DeviceReply {
    Bytes body;
    net::RequestFailure failure = net::RequestFailure::none;
    int httpStatus = 0;  // the last status line's code, on a failure too; 0 when none arrived
    net::FailureDetail detail{};  // on failure, what more is known of its cause
};

// As sendDeviceRequest, but also tells why a request produced no reply: badAddress when the
// address is not a device address (nothing is sent), else the HTTP layer's reason. When
// `overallMs` is above 0 it is the whole request's deadline, in place of the form's own, and of
// a form's own short time-outs too (the probe's): it may lengthen the wait as well as cut it.
DeviceReply sendDeviceRequestDetailed(const std::string& address, DeviceRequest request,
                                      const std::optional<Bytes>& body = std::nullopt,
                                      std::shared_ptr<StopToken> stop = nullptr,
                                      std::int32_t overallMs = 0);

// As sendDeviceRequestDetailed with a caller body that every phone of a batch shares: it is
// sent from where it is, never copied per request. A null body sends an empty one. When
// `overallMs` is above 0 it is the whole request's deadline, in place of the form's own.
DeviceReply sendDeviceRequestShared(const std::string& address, DeviceRequest request,
                                    const std::shared_ptr<const Bytes>& body,
                                    std::int32_t overallMs = 0,
                                    std::shared_ptr<StopToken> stop = nullptr);

// As sendDeviceRequestDetailed for a URL already made by requestUrl (the monitor makes its own
// frame URLs): the form's cap and redirect rule apply; a URL whose host is not a canonical
// device address is badAddress and nothing is sent.
DeviceReply sendDeviceUrl(const std::string& url, DeviceRequest request,
                          const std::optional<Bytes>& body = std::nullopt,
                          std::shared_ptr<StopToken> stop = nullptr);

// A device's live frames, fetched again and again by one thread (a monitor view's worker), as
// sendDeviceRequest would send the liveFrame form: the request is set up once per address, so a
// frame costs the library's transfer and little more.
class LiveFrameFetch {
  public:
    // `stop` (or the process-wide stop) ends a fetch early, empty.
    explicit LiveFrameFetch(std::shared_ptr<StopToken> stop);
    ~LiveFrameFetch();
    LiveFrameFetch(const LiveFrameFetch&) = delete;
    LiveFrameFetch& operator=(const LiveFrameFetch&) = delete;

    // The frame of the phone at `address` into `body`, whose buffer is reused from frame to
    // frame (empty on failure); why none came, badAddress for what is no device address. A
    // frame equal to `reference` (the one on screen, say) is compared as it arrives and never
    // copied: `body` is left empty and the answer says so.
    using Reply = RepeatedFetch::Reply;
    Reply fetch(const std::string& address, Bytes& body, const Bytes* reference = nullptr);

  private:
    std::shared_ptr<StopToken> stop_;
    std::string address_;
    std::unique_ptr<RepeatedFetch> fetch_;
};

}  // namespace vondrel
