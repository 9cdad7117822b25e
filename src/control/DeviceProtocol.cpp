#include "control/DeviceProtocol.h"

#include "net/HttpRequestObject.h"
#include "net/WebFetch.h"

namespace vondrel {

namespace {

constexpr std::int32_t kOneMillisecond = 1;

std::vector<RequestForm> buildForms() {
    using B = RequestBody;
    using C = RequestClient;
    using R = ReplyUse;
    using D = DeviceRequest;
    const std::optional<std::string_view> noHeaders;
    const std::optional<std::int32_t> defaults;
    return {
        {D::deviceInfo,
         "扫描设备",
         "POST",
         ":46952/deviceinfo",
         B::empty,
         {},
         noHeaders,
         kOneMillisecond,
         C::requestObject,
         R::deviceTest},
        {D::stopScript,
         "停止脚本",
         "GET",
         ":46952/recycle",
         B::none,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::runScript,
         "运行脚本",
         "POST",
         ":46952/spawn",
         B::caller,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::uploadScript,
         "发送脚本",
         "POST",
         ":46952/write_script_file",
         B::caller,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::rebootNorvik, "重启设备(Norvik3.0)", "POST", ":58081/system/reboot", B::fixed,
         kNorvikRebootBody, std::string_view("Content-Type: application/json"), defaults,
         C::requestObject, R::notRead},
        {D::rebootVondrel,
         "重启设备(Vondrel)",
         "GET",
         ":46952/reboot2",
         B::none,
         {},
         noHeaders,
         kOneMillisecond,
         C::requestObject,
         R::notRead},
        {D::respring,
         "注销设备",
         "GET",
         ":46952/respring",
         B::none,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::lockScreen,
         "锁定屏幕",
         "GET",
         ":46952/lock_screen",
         B::none,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::unlockScreen,
         "解锁屏幕",
         "GET",
         ":46952/unlock_screen",
         B::none,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::setPreferences, "设置偏好设置", "POST", ":46952/set_user_conf", B::fixed,
         kPreferencesBody, noHeaders, defaults, C::requestObject, R::message},
        {D::setBrightness,
         "设置屏幕亮度",
         "POST",
         ":46952/set_brightness",
         B::caller,
         {},
         noHeaders,
         defaults,
         C::requestObject,
         R::message},
        {D::liveFrame,
         "",
         "GET",
         ":46952/snapshot?ext=jpg&compress=0&orient=0&zoom=1&left=-1&top=-1&right=-1&bottom=-1",
         B::none,
         {},
         noHeaders,
         defaults,
         C::webFetch,
         R::jpegImage},
        {D::screenshot,
         "",
         "GET",
         ":46952/snapshot?ext=png&orient=0",
         B::none,
         {},
         noHeaders,
         defaults,
         C::webFetch,
         R::pngFile},
    };
}

}  // namespace

const std::vector<RequestForm>& requestForms() {
    static const std::vector<RequestForm> forms = buildForms();
    return forms;
}

const RequestForm& requestForm(DeviceRequest request) {
    for (const RequestForm& form : requestForms()) {
        if (form.request == request) {
            return form;
        }
    }
    return requestForms().front();
}

Bytes setBrightnessBody(std::string_view levelText) {
    return toBytes("{\"level\":" + std::string(levelText) + "}");
}

std::string requestUrl(std::string_view address, DeviceRequest request) {
    return std::string(address) + std::string(requestForm(request).urlTail);
}

bool isDeviceAddress(std::string_view address) {
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        int value = 0;
        std::size_t digits = 0;
        while (i < address.size() && address[i] >= '0' && address[i] <= '9' && digits < 3) {
            value = value * 10 + (address[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 255)
            return false;
        ++parts;
        if (parts < 4) {
            if (i >= address.size() || address[i] != '.')
                return false;
            ++i;
        }
    }
    return i == address.size();
}

Bytes sendDeviceRequest(const std::string& address, DeviceRequest request,
                        const std::optional<Bytes>& body, std::shared_ptr<StopToken> stop) {
    const RequestForm& form = requestForm(request);
    if (request != DeviceRequest::deviceInfo && !isDeviceAddress(address))
        return {};
    const std::string url = requestUrl(address, request);
    if (form.client == RequestClient::webFetch) {
        return webFetch(url, std::move(stop));
    }
    AccessParams params;
    params.url = url;
    switch (form.body) {
        case RequestBody::none:
            break;
        case RequestBody::empty:
            params.body = Bytes{};
            break;
        case RequestBody::caller:
            params.body = body.value_or(Bytes{});
            break;
        case RequestBody::fixed:
            params.body = toBytes(form.fixedBody);
            break;
    }
    if (form.headerBlock) {
        params.headers = std::string(*form.headerBlock);
    }
    params.timeoutMs = form.timeoutMs;
    HttpRequestObject object;
    object.setStopToken(std::move(stop));
    return object.access(params);
}

}  // namespace vondrel

namespace vondrel {

// Interim form: only an invalid address is told apart until the net layer reports its reasons.
DeviceReply sendDeviceRequestDetailed(const std::string& address, DeviceRequest request,
                                      const std::optional<Bytes>& body,
                                      std::shared_ptr<StopToken> stop) {
    DeviceReply reply;
    if (request != DeviceRequest::deviceInfo && !isDeviceAddress(address)) {
        reply.failure = net::RequestFailure::badAddress;
        return reply;
    }
    reply.body = sendDeviceRequest(address, request, body, std::move(stop));
    if (reply.body.empty())
        reply.failure = net::RequestFailure::other;
    return reply;
}

}  // namespace vondrel
