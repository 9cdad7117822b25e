#include "control/DeviceProtocol.h"

#include <iterator>

#include "net/HttpRequestObject.h"
#include "net/Ipv4Address.h"
#include "net/WebFetch.h"

namespace vondrel {

namespace {

constexpr std::int32_t kOneMillisecond = 1;

using B = RequestBody;
using R = ReplyUse;
using D = DeviceRequest;

// Each form names only what differs from RequestForm's defaults.
constexpr RequestForm kForms[] = {
    {.request = D::deviceInfo,
     .choice = "扫描设备",
     .method = "POST",
     .urlTail = ":46952/deviceinfo",
     .body = B::empty,
     .timeoutMs = kOneMillisecond,
     .replyUse = R::deviceTest},
    {.request = D::stopScript, .choice = "停止脚本", .method = "GET", .urlTail = ":46952/recycle"},
    {.request = D::runScript,
     .choice = "运行脚本",
     .method = "POST",
     .urlTail = ":46952/spawn",
     .body = B::caller},
    {.request = D::uploadScript,
     .choice = "发送脚本",
     .method = "POST",
     .urlTail = ":46952/write_script_file",
     .body = B::caller},
    {.request = D::rebootNorvik,
     .choice = "重启设备(Norvik3.0)",
     .method = "POST",
     .urlTail = ":58081/system/reboot",
     .body = B::fixed,
     .fixedBody = kNorvikRebootBody,
     .headerBlock = std::string_view("Content-Type: application/json"),
     .replyUse = R::notRead},
    {.request = D::rebootVondrel,
     .choice = "重启设备(Vondrel)",
     .method = "GET",
     .urlTail = ":46952/reboot2",
     .timeoutMs = kOneMillisecond,
     .replyUse = R::notRead},
    {.request = D::respring, .choice = "注销设备", .method = "GET", .urlTail = ":46952/respring"},
    {.request = D::lockScreen,
     .choice = "锁定屏幕",
     .method = "GET",
     .urlTail = ":46952/lock_screen"},
    {.request = D::unlockScreen,
     .choice = "解锁屏幕",
     .method = "GET",
     .urlTail = ":46952/unlock_screen"},
    {.request = D::setPreferences,
     .choice = "设置偏好设置",
     .method = "POST",
     .urlTail = ":46952/set_user_conf",
     .body = B::fixed,
     .fixedBody = kPreferencesBody},
    {.request = D::setBrightness,
     .choice = "设置屏幕亮度",
     .method = "POST",
     .urlTail = ":46952/set_brightness",
     .body = B::caller},
    {.request = D::liveFrame,
     .choice = "",
     .method = "GET",
     .urlTail =
         ":46952/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1",
     .client = RequestClient::webFetch,
     .replyUse = R::jpegImage,
     .replyCap = kFrameReplyCap},
    {.request = D::screenshot,
     .choice = "",
     .method = "GET",
     .urlTail = ":46952/snapshot?ext=png&orient=0",
     .client = RequestClient::webFetch,
     .replyUse = R::pngFile,
     .replyCap = kScreenshotReplyCap},
};

}  // namespace

// Copied from the table on the first call and never changed, so references to its forms stay valid
// between calls and may be read from several threads.
const std::vector<RequestForm>& requestForms() {
    static const std::vector<RequestForm> forms(std::begin(kForms), std::end(kForms));
    return forms;
}

const RequestForm& requestForm(DeviceRequest request) {
    for (const RequestForm& form : requestForms()) {
        if (form.request == request) {
            return form;
        }
    }
    // A request with no row in the table gets the first form, deviceInfo, so a new DeviceRequest
    // value needs its own row.
    return requestForms().front();
}

// The level goes in unquoted and unescaped, so the text must already be a JSON number: "0.5" gives
// {"level":0.5}.
Bytes setBrightnessBody(std::string_view levelText) {
    return toBytes("{\"level\":" + std::string(levelText) + "}");
}

std::string requestUrl(std::string_view address, DeviceRequest request) {
    // The library would read a padded octet as octal: a device address goes out canonical.
    const std::optional<net::Ipv4Address> canonical = net::parseReportedIpv4(address);
    // Text that does not parse is used unchanged; sendToAddress has refused such an address before
    // it gets here.
    const std::string host = canonical ? canonical->text() : std::string(address);
    return host + std::string(requestForm(request).urlTail);
}

// Uses the same parser as sendToAddress, so an address refused here would also fail there with
// badAddress.
bool isDeviceAddress(std::string_view address) {
    return net::parseReportedIpv4(address).has_value();
}

namespace {

// Shared by single fetches and LiveFrameFetch. Of the form, only the reply cap is used: a body,
// header block or time-out added to a webFetch row would not reach the request.
WebFetchParams fetchParams(const std::string& url, const RequestForm& form,
                           std::shared_ptr<StopToken> stop) {
    WebFetchParams params;
    params.url = url;
    params.stop = std::move(stop);
    params.maxBodyBytes = form.replyCap;
    return params;
}

DeviceReply viaFetch(const std::string& url, const RequestForm& form,
                     std::shared_ptr<StopToken> stop, std::int32_t overallMs) {
    WebFetchParams params = fetchParams(url, form, std::move(stop));
    params.overallMs = overallMs;
    DeviceReply reply;
    reply.body = webFetch(params);
    reply.failure = params.failure;
    reply.detail = params.failureDetail;
    reply.httpStatus = params.status;
    return reply;
}

// `body` is borrowed for the call: a batch's phones all send the one copy it holds.
DeviceReply viaRequestObject(const std::string& url, const RequestForm& form, const Bytes* body,
                             std::shared_ptr<StopToken> stop, std::int32_t overallMs) {
    static const Bytes kNoBytes;
    AccessParams params;
    params.url = url;
    switch (form.body) {
        case RequestBody::none:
            break;
        case RequestBody::empty:
            params.body = Bytes{};
            break;
        case RequestBody::caller:
            params.sharedBody = std::shared_ptr<const Bytes>(std::shared_ptr<const Bytes>(),
                                                             body != nullptr ? body : &kNoBytes);
            break;
        case RequestBody::fixed:
            params.body = toBytes(form.fixedBody);
            break;
    }
    if (form.headerBlock) {
        params.headers = std::string(*form.headerBlock);
    }
    params.timeoutMs = form.timeoutMs;
    // A caller's own deadline stands in for the form's short time-outs too (the probe's 1 ms,
    // raised to the floor), so it can wait longer for a slow phone as well as less.
    if (overallMs > 0 && form.timeoutMs)
        params.timeoutMs = overallMs;
    HttpRequestObject object;
    object.setStopToken(std::move(stop));
    object.setReplyCap(form.replyCap);
    object.setOverallTimeout(overallMs);
    DeviceReply reply;
    reply.body = object.access(params);
    reply.failure = object.lastFailure();
    reply.detail = object.lastFailureDetail();
    reply.httpStatus = object.status();
    return reply;
}

DeviceReply badAddressReply() {
    DeviceReply reply;
    reply.failure = net::RequestFailure::badAddress;
    return reply;
}

// The last check before anything is sent. The host is the text before the first colon and must be
// an IPv4 address in canonical spelling, so a URL that begins with a scheme is refused: its host
// would read as "http".
DeviceReply sendUrl(const std::string& url, DeviceRequest request, const Bytes* body,
                    std::shared_ptr<StopToken> stop, std::int32_t overallMs = 0) {
    const std::string host = url.substr(0, url.find(':'));
    const std::optional<net::Ipv4Address> address = net::parseIpv4(host);
    if (!address || address->text() != host) {
        return badAddressReply();
    }
    const RequestForm& form = requestForm(request);
    if (form.client == RequestClient::webFetch) {
        return viaFetch(url, form, std::move(stop), overallMs);
    }
    return viaRequestObject(url, form, body, std::move(stop), overallMs);
}

// Only the canonical text goes on, so the stricter spelling check in sendUrl sees its own form of
// the address.
DeviceReply sendToAddress(const std::string& address, DeviceRequest request, const Bytes* body,
                          std::shared_ptr<StopToken> stop, std::int32_t overallMs = 0) {
    const std::optional<net::Ipv4Address> canonical = net::parseReportedIpv4(address);
    if (!canonical) {
        return badAddressReply();
    }
    return sendUrl(requestUrl(canonical->text(), request), request, body, std::move(stop),
                   overallMs);
}

// Points into the caller's optional, so it is valid only while that lives; the sends are
// synchronous and finish before then.
const Bytes* borrowed(const std::optional<Bytes>& body) {
    return body ? &*body : nullptr;
}

}  // namespace

DeviceReply sendDeviceRequestDetailed(const std::string& address, DeviceRequest request,
                                      const std::optional<Bytes>& body,
                                      std::shared_ptr<StopToken> stop, std::int32_t overallMs) {
    return sendToAddress(address, request, borrowed(body), std::move(stop), overallMs);
}

DeviceReply sendDeviceRequestShared(const std::string& address, DeviceRequest request,
                                    const std::shared_ptr<const Bytes>& body,
                                    std::int32_t overallMs, std::shared_ptr<StopToken> stop) {
    return sendToAddress(address, request, body.get(), std::move(stop), overallMs);
}

// The URL is used as given once its host passes; `request` chooses only the form, and its tail is
// not compared with the URL.
DeviceReply sendDeviceUrl(const std::string& url, DeviceRequest request,
                          const std::optional<Bytes>& body, std::shared_ptr<StopToken> stop) {
    return sendUrl(url, request, borrowed(body), std::move(stop));
}

// Drops the failure and HTTP status; callers that need them use sendDeviceRequestDetailed.
Bytes sendDeviceRequest(const std::string& address, DeviceRequest request,
                        const std::optional<Bytes>& body, std::shared_ptr<StopToken> stop) {
    return sendDeviceRequestDetailed(address, request, body, std::move(stop)).body;
}

LiveFrameFetch::LiveFrameFetch(std::shared_ptr<StopToken> stop) : stop_(std::move(stop)) {}

LiveFrameFetch::~LiveFrameFetch() = default;

// The first call and each change of address build a new RepeatedFetch; further calls for the same
// address reuse it. The object keeps state between calls without a lock of its own.
LiveFrameFetch::Reply LiveFrameFetch::fetch(const std::string& address, Bytes& body,
                                            const Bytes* reference) {
    if (fetch_ == nullptr || address != address_) {
        // Dropped before the new address is checked, so after a bad one fetch_ stays null and the
        // next call checks again instead of fetching from the previous phone.
        fetch_.reset();
        address_ = address;
        const std::optional<net::Ipv4Address> canonical = net::parseReportedIpv4(address);
        if (!canonical) {
            // Emptied so that the caller is not left with an earlier frame beside the failure.
            body.clear();
            return {net::RequestFailure::badAddress, false};
        }
        const DeviceRequest request = DeviceRequest::liveFrame;
        // `stop_` is copied, not moved, because a later change of address needs it again.
        fetch_ = std::make_unique<RepeatedFetch>(
            fetchParams(requestUrl(canonical->text(), request), requestForm(request), stop_));
    }
    return fetch_->fetch(body, reference);
}

}  // namespace vondrel
