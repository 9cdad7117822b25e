#include "net/HttpRequestObject.h"

#include <curl/curl.h>

#include <algorithm>
#include <random>

#include "net/AsciiText.h"
#include "net/ContentDecoding.h"
#include "net/CookieText.h"
#include "net/CurlExchange.h"
#include "net/Ipv4Address.h"
#include "net/TextCharset.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

constexpr const char* kDefaultAccept = "text/html, application/xhtml+xml, */*";
constexpr const char* kDefaultAcceptLanguage = "zh-cn";
constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr const char* kDefaultContentType = "application/x-www-form-urlencoded";
std::int32_t raisedToFloor(std::int32_t ms) {
    return (ms > 0 && ms < kTimeoutFloorMs) ? kTimeoutFloorMs : ms;
}

bool validHeaderName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7f && c != ':';
    });
}

std::string randomAddress() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> octet(100, 254);
    return std::to_string(octet(generator)) + "." + std::to_string(octet(generator)) + "." +
           std::to_string(octet(generator)) + "." + std::to_string(octet(generator));
}

}  // namespace

HttpRequestObject::HttpRequestObject() {
    net::initialiseHttp();
    createComObject();
    resetDefaults();
}

HttpRequestObject::~HttpRequestObject() {
    clearComObject();
}

void HttpRequestObject::setStopToken(std::shared_ptr<StopToken> token) {
    stopToken_ = std::move(token);
}

void HttpRequestObject::resetDefaults() {
    useDefaultHeaders_ = true;
    accept_ = kDefaultAccept;
    acceptLanguage_ = kDefaultAcceptLanguage;
    userAgent_ = kDefaultUserAgent;
    contentType_ = kDefaultContentType;
}

void HttpRequestObject::setDefaultHeaders(bool on) {
    useDefaultHeaders_ = on;
}

bool HttpRequestObject::createComObject() {
    if (!easy_) {
        easy_ = net::EasyHandle::leased();
    }
    return static_cast<bool>(easy_);
}

void HttpRequestObject::clearComObject() {
    easy_.release();
}

bool HttpRequestObject::isComObjectEmpty() const {
    return !easy_;
}

void* HttpRequestObject::getComObject() const {
    return easy_.get();
}

void HttpRequestObject::attachComObject(void* curlEasy) {
    easy_ = net::EasyHandle::attached(static_cast<CURL*>(curlEasy));
}

int HttpRequestObject::lastComError() const {
    return lastError_;
}

void HttpRequestObject::recreateComObject() {
    clearComObject();
    createComObject();
}

int HttpRequestObject::status() const {
    return status_;
}

std::string HttpRequestObject::statusText() const {
    // "HTTP/1.1 200 OK": the reason phrase follows the second blank.
    std::size_t first = statusLine_.find(' ');
    if (first == std::string::npos) {
        return {};
    }
    std::size_t second = statusLine_.find(' ', first + 1);
    return second == std::string::npos ? std::string() : statusLine_.substr(second + 1);
}

std::string HttpRequestObject::responseBodyText() const {
    return toText(replyBody_);
}

Bytes HttpRequestObject::responseBody() const {
    return replyBody_;
}

std::string HttpRequestObject::responseBodyFromUtf8() const {
    return net::sanitiseUtf8(responseBodyText());
}

std::string HttpRequestObject::responseText() const {
    return net::charsetToUtf8(responseBodyText(),
                              net::contentTypeCharset(getResponseHeader("Content-Type")));
}

void HttpRequestObject::setTimeouts(std::int32_t resolveMs, std::optional<std::int32_t> connectMs,
                                    std::optional<std::int32_t> sendMs,
                                    std::optional<std::int32_t> receiveMs) {
    resolveMs_ = raisedToFloor(resolveMs);
    connectMs_ = raisedToFloor(connectMs.value_or(resolveMs));
    sendMs_ = raisedToFloor(sendMs.value_or(resolveMs));
    receiveMs_ = raisedToFloor(receiveMs.value_or(resolveMs));
}

void HttpRequestObject::setProxy(const std::string& server, int setting,
                                 const std::string& bypass) {
    if (setting == 2) {
        proxy_ = server;
        proxyBypass_ = bypass;
        std::replace(proxyBypass_.begin(), proxyBypass_.end(), ';', ',');
    } else {
        proxy_.clear();
        proxyBypass_.clear();
    }
}

void HttpRequestObject::setRedirects(bool enable) {
    redirects_ = enable;
}

void HttpRequestObject::setOption(int option, const std::string& value) {
    long number = std::strtol(value.c_str(), nullptr, 10);
    if (value == "true") {
        number = 1;
    }
    switch (option) {
        case 0:
            agentOption_ = value;
            break;
        case 6:
            redirects_ = number != 0;
            break;
        case 12:
            httpsToHttp_ = number != 0;
            break;
        case 14:
            maxRedirects_ = static_cast<int>(std::max(0L, number));
            break;
        default:
            break;
    }
}

void HttpRequestObject::setCredentials(const std::string& user, const std::string& password,
                                       int flags) {
    if (flags != 1) {
        // Kept apart from the handle: the driver sends them to the request's own origin only.
        credentials_ = net::ServerCredentials{user, password};
        return;
    }
    if (easy_) {
        CURL* easy = easy_.get();
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }
}

void HttpRequestObject::setClientCertificate(const std::string& name) {
    if (easy_) {
        curl_easy_setopt(easy_.get(), CURLOPT_SSLCERT, name.c_str());
    }
}

void HttpRequestObject::open(std::string& url, std::optional<std::string> method, bool) {
    url = net::trim(url);
    method_ = method ? net::toUpper(*method) : std::string("GET");
    if (method_.empty()) {
        method_ = "GET";
    }
    if (!net::startsWithIgnoreCase(url, "http")) {
        url = "http://" + url;
    }
    if (useDefaultHeaders_) {
        acceptSet_ = false;
        acceptLanguageSet_ = false;
        refererSet_ = false;
        userAgentSet_ = false;
        contentTypeSet_ = false;
        isPost_ = method_ == "POST";
        referer_ = url;
    }

    urlScheme_ = net::startsWithIgnoreCase(url, "https://") ? "https://" : "http://";
    std::size_t hostStart = 0;
    if (net::startsWithIgnoreCase(url, "http://")) {
        hostStart = 7;
    } else if (net::startsWithIgnoreCase(url, "https://")) {
        hostStart = 8;
    }
    std::string rest = url.substr(hostStart);
    if (rest.find('/') == std::string::npos) {
        rest += '/';
    }
    std::size_t hostEnd = rest.find_first_of(":/");
    urlHost_ = rest.substr(0, hostEnd);
    urlPort_ = 0;
    if (rest[hostEnd] == ':') {
        std::size_t slash = rest.find('/', hostEnd);
        urlPort_ = static_cast<std::int32_t>(
            std::strtol(rest.substr(hostEnd + 1, slash - hostEnd - 1).c_str(), nullptr, 10));
    }
    if (urlPort_ <= 10) {
        urlPort_ = urlScheme_ == "https://" ? 443 : 80;
    }
    url_ = url;

    // Opening starts a fresh request: headers and reply of an earlier one are gone.
    requestHeaders_.clear();
    clearReply();
    std::string scheme = net::urlScheme(url_);
    opened_ = easy_ && (scheme == "http" || scheme == "https");
    if (!opened_) {
        lastError_ = CURLE_URL_MALFORMAT;
    }
}

void HttpRequestObject::addDefaultHeaders() {
    if (!useDefaultHeaders_) {
        return;
    }
    struct Default {
        const char* name;
        bool& set;
        const std::string& value;
    };
    for (const Default& header : {Default{"Accept", acceptSet_, accept_},
                                  Default{"Accept-Language", acceptLanguageSet_, acceptLanguage_},
                                  Default{"Referer", refererSet_, referer_},
                                  Default{"User-Agent", userAgentSet_, userAgent_}}) {
        if (!header.set) {
            header.set = true;
            setRequestHeader(header.name, header.value);
        }
    }
    if (isPost_ && !contentTypeSet_) {
        contentTypeSet_ = true;
        setRequestHeader("Content-Type", contentType_);
    }
}

net::DriverRequest HttpRequestObject::driverRequest(const Bytes* body) const {
    net::DriverRequest request;
    request.url = url_;
    request.method = method_;
    request.sendsBody = body != nullptr || method_ == "POST";
    request.body = body;
    request.headers = requestHeaders_;
    request.fallbackAgent = agentOption_;
    request.proxy = proxy_;
    request.noProxy = proxyBypass_;
    request.credentials = credentials_;
    request.redirects.follow = redirects_;
    request.redirects.allowHttpsToHttp = httpsToHttp_;
    request.redirects.maxRedirects = maxRedirects_;
    request.redirects.scope = redirectScope_;
    request.limits.connectMs = connectMs_;
    // A name has to be resolved before it can be connected to; an address needs no resolving.
    if (connectMs_ > 0 && resolveMs_ > 0 && !net::parseIpv4(net::urlHost(url_))) {
        request.limits.connectMs = connectMs_ + resolveMs_;
    }
    request.limits.sendMs = sendMs_;
    request.limits.receiveMs = receiveMs_;
    request.limits.overallMs = overallMs_;
    request.maxBodyBytes = replyCap_;
    request.stop = net::StopSources{stopToken_.get(), &aborted_};
    return request;
}

void HttpRequestObject::takeReply(net::DriverReply& outcome) {
    lastFailure_ = outcome.failure;
    lastError_ = outcome.errorNumber;
    lastDetail_ = std::move(outcome.detail);
    if (!outcome.ok()) {
        // The status line's code stays known though the reply was refused after it.
        status_ = static_cast<int>(outcome.status);
        return;
    }
    replied_ = true;
    status_ = static_cast<int>(outcome.reply.status);
    statusLine_ = std::move(outcome.reply.statusLine);
    replyHeaderLines_ = std::move(outcome.reply.headerLines);
    replyBody_ = std::move(outcome.reply.body);
}

void HttpRequestObject::send(const std::optional<Bytes>& body) {
    sendBorrowed(body ? &*body : nullptr);
}

void HttpRequestObject::sendBorrowed(const Bytes* body) {
    addDefaultHeaders();
    clearReply();
    if (!opened_ || !easy_) {
        lastError_ = !easy_ ? CURLE_FAILED_INIT : CURLE_URL_MALFORMAT;
        lastFailure_ = !easy_ ? net::RequestFailure::other : net::RequestFailure::badAddress;
        return;
    }
    std::shared_ptr<net::CurlExchange> exchange = net::CurlExchange::forThisThread();
    {
        std::lock_guard<std::mutex> guard(exchangeMutex_);
        exchange_ = exchange;
    }
    net::DriverReply outcome = net::runRequest(easy_, driverRequest(body), *exchange);
    takeReply(outcome);
}

void HttpRequestObject::noteHeaderName(const std::string& name) {
    if (!useDefaultHeaders_ || name.empty()) {
        return;
    }
    // Compared without case; the caller's text, which goes out as spelled, stays as it is.
    if (net::equalsIgnoreCase(name, "accept")) {
        acceptSet_ = true;
    } else if (net::equalsIgnoreCase(name, "accept-language")) {
        acceptLanguageSet_ = true;
    } else if (net::equalsIgnoreCase(name, "referer")) {
        refererSet_ = true;
    } else if (net::equalsIgnoreCase(name, "user-agent")) {
        userAgentSet_ = true;
    } else if (net::equalsIgnoreCase(name, "content-type")) {
        contentTypeSet_ = true;
    }
}

void HttpRequestObject::setHeaders(const std::string& nameOrBlock,
                                   std::optional<std::string> value) {
    if (nameOrBlock.empty()) {
        return;
    }
    if (value) {
        const std::string name = net::trim(nameOrBlock);
        noteHeaderName(name);
        setRequestHeader(name, net::trim(*value));
        return;
    }
    std::string block = net::trim(nameOrBlock) + "\r\n";
    for (const std::string& rawLine : net::splitAll(block, "\r\n")) {
        std::string line = net::trim(rawLine);
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = net::trim(std::string_view(line).substr(0, colon));
        std::string headerValue = net::trim(std::string_view(line).substr(colon + 1));
        noteHeaderName(name);
        if (!name.empty()) {
            setRequestHeader(name, headerValue);
        }
    }
}

void HttpRequestObject::setRequestHeader(const std::string& name, const std::string& value) {
    if (!validHeaderName(name) || net::hasControlBreak(value)) {
        lastError_ = CURLE_BAD_FUNCTION_ARGUMENT;
        return;
    }
    for (auto& header : requestHeaders_) {
        if (net::equalsIgnoreCase(header.first, name)) {
            header = {name, value};
            return;
        }
    }
    requestHeaders_.emplace_back(name, value);
}

void HttpRequestObject::clearHeader(const std::string& name) {
    requestHeaders_.erase(std::remove_if(requestHeaders_.begin(), requestHeaders_.end(),
                                         [&](const auto& header) {
                                             return net::equalsIgnoreCase(header.first, name);
                                         }),
                          requestHeaders_.end());
}

std::string HttpRequestObject::getResponseHeader(const std::string& name) const {
    return net::headerValue(replyHeaderLines_, name);
}

std::string HttpRequestObject::getAllResponseHeaders() const {
    std::string text;
    for (const std::string& line : replyHeaderLines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string HttpRequestObject::redirectLocation() const {
    return getResponseHeader("Location");
}

bool HttpRequestObject::waitForResponse(std::int32_t) const {
    return replied_;
}

void HttpRequestObject::abort() {
    aborted_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> guard(exchangeMutex_);
    if (exchange_) {
        exchange_->wakeup();
    }
}

std::string HttpRequestObject::responseCookie(const std::string& name) const {
    return net::requestObjectReplyCookie(getAllResponseHeaders(), name);
}

std::string HttpRequestObject::responseCookies() const {
    return net::requestObjectReplyCookies(getAllResponseHeaders());
}

void HttpRequestObject::setDefaultHeader(const char* name, bool& setFlag, std::string& field,
                                         std::optional<std::string> value) {
    std::string text = value ? *value : field;
    if (useDefaultHeaders_ && !text.empty()) {
        setFlag = true;
        field = text;
    }
    setRequestHeader(name, text);
}

void HttpRequestObject::setAccept(std::optional<std::string> value) {
    setDefaultHeader("Accept", acceptSet_, accept_, std::move(value));
}

void HttpRequestObject::setUserAgent(std::optional<std::string> value) {
    setDefaultHeader("User-Agent", userAgentSet_, userAgent_, std::move(value));
}

void HttpRequestObject::setReferer(std::optional<std::string> value) {
    setDefaultHeader("Referer", refererSet_, referer_, std::move(value));
}

void HttpRequestObject::setContentType(std::optional<std::string> value) {
    setDefaultHeader("Content-Type", contentTypeSet_, contentType_, std::move(value));
}

void HttpRequestObject::setCookie(const std::string& cookieText) {
    setRequestHeader("Cookie", cookieText);
}

std::string HttpRequestObject::forgeClientAddress(std::optional<std::string> address, int which) {
    std::string text = address ? *address : randomAddress();
    static constexpr const char* kNames[] = {"X-Forwarded-For", "CLIENT_IP", "VIA", "REMOTE_ADDR"};
    if (which > 4) {
        for (const char* name : kNames) {
            setRequestHeader(name, text);
        }
    } else {
        setRequestHeader(kNames[std::max(which, 1) - 1], text);
    }
    return text;
}

void HttpRequestObject::clearReply() {
    replied_ = false;
    status_ = 0;
    statusLine_.clear();
    replyHeaderLines_.clear();
    replyBody_.clear();
}

bool HttpRequestObject::decodeReply(Bytes& reply) {
    bool overCap = false;
    std::optional<Bytes> decoded =
        net::decodeContent(getResponseHeader("Content-Encoding"), reply, replyCap_, &overCap);
    if (!decoded) {
        // A damaged, truncated or oversized encoded body is no reply at all.
        lastFailure_ = overCap ? net::RequestFailure::tooLarge : net::RequestFailure::other;
        lastDetail_.cause = overCap ? net::FailureCause::bodyTooLarge : net::FailureCause::unknown;
        lastError_ = overCap ? CURLE_FILESIZE_EXCEEDED : CURLE_BAD_CONTENT_ENCODING;
        return false;
    }
    reply = std::move(*decoded);
    return true;
}

Bytes HttpRequestObject::access(AccessParams& params) {
    if (params.url.empty()) {
        lastFailure_ = net::RequestFailure::badAddress;
        lastError_ = -1;
        return {};
    }
    if (params.comObject != nullptr) {
        attachComObject(params.comObject);
    }
    const Bytes* body = params.body ? &*params.body : params.sharedBody.get();
    std::string method = body != nullptr ? "POST" : "GET";
    open(params.url, method, false);
    if (params.cookies) {
        setCookie(*params.cookies);
    }
    if (params.proxy) {
        setProxy(*params.proxy);
    }
    if (params.headers) {
        setHeaders(*params.headers);
    }
    if (params.timeoutMs) {
        setTimeouts(*params.timeoutMs);
    }
    if (params.noRedirect) {
        setRedirects(false);
    }
    if (params.forgeAddress) {
        forgeClientAddress();
    }
    sendBorrowed(body);
    params.replyCookies = responseCookies();
    if (!params.noCookieMerge && params.cookies) {
        params.cookies = net::requestObjectMergeCookies(*params.cookies, params.replyCookies);
    }
    if (params.location) {
        params.location = redirectLocation();
    }
    if (params.replyHeaders) {
        params.replyHeaders = getAllResponseHeaders();
    }
    Bytes reply = responseBody();
    if (!params.noDecode && !decodeReply(reply)) {
        return {};
    }
    if (params.stripZeroBytes) {
        reply.erase(std::remove(reply.begin(), reply.end(), 0), reply.end());
    }
    return reply;
}

}  // namespace vondrel
