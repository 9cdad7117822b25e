#include "net/CurlExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "net/HttpRequestObject.h"
#include "net/LoopbackGuard.h"
#include "threading/StopToken.h"

namespace vondrel::net {

namespace {

using Clock = std::chrono::steady_clock;

// Effectively unlimited for the library's connection time-out, which treats 0 as "default".
constexpr long kUnlimitedConnectMs = 0x7fffffffL;

struct RunContext {
    ExchangeResult* result = nullptr;
    std::size_t headerBytes = 0;
    bool overCap = false;
    bool connected = false;
    Clock::time_point connectedAt{};
    Clock::time_point lastReceive{};
    std::size_t received = 0;
};

bool addressAllowed(const sockaddr* address) {
    if (!loopbackOnly()) {
        return true;
    }
    if (address->sa_family != AF_INET) {
        return false;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
}

// The guard's last line: even a destination that slipped past the URL check never gets a socket.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    if (!addressAllowed(&address->addr)) {
        return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int onConnected(void* data, char*, char*, int, int) {
    auto* context = static_cast<RunContext*>(data);
    context->connected = true;
    context->connectedAt = Clock::now();
    return CURL_PREREQFUNC_OK;
}

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* context = static_cast<RunContext*>(data);
    std::size_t length = size * count;
    context->headerBytes += length;
    context->received += length;
    context->lastReceive = Clock::now();
    if (context->headerBytes > kMaxHeaderBytes) {
        context->overCap = true;
        return 0;
    }
    std::string line(buffer, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    ExchangeResult& result = *context->result;
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line starts a new response (an interim 1xx, say): only the last counts.
        result.statusLine = line;
        result.headerLines.clear();
    } else if (line.empty()) {
        // End of one response's header block.
    } else if ((line[0] == ' ' || line[0] == '\t') && !result.headerLines.empty()) {
        std::size_t start = line.find_first_not_of(" \t");
        result.headerLines.back() += ' ';
        result.headerLines.back() += line.substr(start);
    } else {
        result.headerLines.push_back(line);
    }
    return length;
}

std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* context = static_cast<RunContext*>(data);
    std::size_t length = size * count;
    context->received += length;
    context->lastReceive = Clock::now();
    Bytes& body = context->result->body;
    if (body.size() + length > kMaxBodyBytes) {
        context->overCap = true;
        return 0;
    }
    body.insert(body.end(), reinterpret_cast<std::uint8_t*>(buffer),
                reinterpret_cast<std::uint8_t*>(buffer) + length);
    return length;
}

std::string urlPart(const std::string& url, CURLUPart part) {
    CURLU* handle = curl_url();
    if (handle == nullptr) {
        return {};
    }
    std::string text;
    char* value = nullptr;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, part, &value, 0) == CURLUE_OK && value != nullptr) {
        text = value;
    }
    curl_free(value);
    curl_url_cleanup(handle);
    return text;
}

void fail(ExchangeResult& result, ExchangeFailure failure) {
    result.failure = failure;
    result.status = 0;
    result.statusLine.clear();
    result.headerLines.clear();
    result.body.clear();
    result.redirectUrl.clear();
}

}  // namespace

void initialiseHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StopSources::requested() const {
    return StopToken::global().requested() || (token != nullptr && token->requested()) ||
           (flag != nullptr && flag->load(std::memory_order_acquire));
}

std::string urlHost(const std::string& url) {
    return urlPart(url, CURLUPART_HOST);
}

std::string urlScheme(const std::string& url) {
    return urlPart(url, CURLUPART_SCHEME);
}

void applyBaseOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocket);
}

CurlExchange::CurlExchange() {
    initialiseHttp();
    multi_ = curl_multi_init();
}

CurlExchange::~CurlExchange() {
    if (multi_ != nullptr) {
        curl_multi_cleanup(multi_);
    }
}

void CurlExchange::wakeup() {
    if (multi_ != nullptr) {
        curl_multi_wakeup(multi_);
    }
}

ExchangeResult CurlExchange::run(CURL* easy, const std::string& url, const std::string& proxy,
                                 std::size_t uploadSize, const ExchangeLimits& limits,
                                 const StopSources& stop) {
    ExchangeResult result;
    if (multi_ == nullptr || easy == nullptr) {
        fail(result, ExchangeFailure::transport);
        return result;
    }
    std::string host = urlHost(url);
    std::string scheme = urlScheme(url);
    if (host.empty() || (scheme != "http" && scheme != "https") || !hostAllowed(host)) {
        fail(result, ExchangeFailure::refused);
        return result;
    }
    if (!proxy.empty()) {
        std::string proxyUrl = proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
        std::string proxyHost = urlHost(proxyUrl);
        if (proxyHost.empty() || !hostAllowed(proxyHost)) {
            fail(result, ExchangeFailure::refused);
            return result;
        }
    }
    if (stop.requested()) {
        fail(result, ExchangeFailure::aborted);
        return result;
    }

    RunContext context;
    context.result = &result;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &context);
    curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS,
        limits.connectMs > 0 ? static_cast<long>(limits.connectMs) : kUnlimitedConnectMs);
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        fail(result, ExchangeFailure::transport);
        return result;
    }

    std::optional<ExchangeFailure> verdict;
    bool done = false;
    CURLcode code = CURLE_OK;
    bool sendTracking = false;
    std::optional<Clock::time_point> sendDoneAt;
    Clock::time_point lastSendProgress{};
    curl_off_t lastUploaded = -1;
    Clock::time_point windowStart{};
    std::size_t windowBytes = 0;
    const auto sendLimit = std::chrono::milliseconds(limits.sendMs);
    const auto receiveLimit = std::chrono::milliseconds(limits.receiveMs);

    while (true) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            verdict = ExchangeFailure::transport;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                done = true;
                code = message->data.result;
            }
        }
        if (done) {
            break;
        }
        if (running == 0) {
            verdict = ExchangeFailure::transport;
            break;
        }
        if (stop.requested()) {
            verdict = ExchangeFailure::aborted;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (context.connected) {
            if (!sendTracking) {
                sendTracking = true;
                lastSendProgress = context.connectedAt;
            }
            curl_off_t uploaded = 0;
            curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            if (!sendDoneAt) {
                if (uploaded != lastUploaded) {
                    lastUploaded = uploaded;
                    lastSendProgress = now;
                }
                if (static_cast<std::size_t>(std::max<curl_off_t>(uploaded, 0)) >= uploadSize) {
                    sendDoneAt = now;
                    windowStart = now;
                    windowBytes = context.received;
                } else if (limits.sendMs > 0 && now - lastSendProgress > sendLimit) {
                    verdict = ExchangeFailure::timedOut;
                    break;
                }
            }
            if (sendDoneAt && limits.receiveMs > 0) {
                const Clock::time_point lastActivity = std::max(*sendDoneAt, context.lastReceive);
                if (now - lastActivity > receiveLimit) {
                    verdict = ExchangeFailure::timedOut;
                    break;
                }
                if (now - windowStart >= receiveLimit) {
                    std::size_t needed = std::max<std::size_t>(
                        1, kMinReplyBytesPerSecond * static_cast<std::size_t>(limits.receiveMs) /
                               1000);
                    if (context.received - windowBytes < needed) {
                        verdict = ExchangeFailure::timedOut;
                        break;
                    }
                    windowStart = now;
                    windowBytes = context.received;
                }
            }
        }
        curl_multi_poll(multi_, nullptr, 0, kStopPollMs, nullptr);
    }
    curl_multi_remove_handle(multi_, easy);
    // The context dies with this call; the handle may outlive it (an attached one does).
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, static_cast<curl_prereq_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));

    result.curlCode = code;
    if (context.overCap) {
        verdict = ExchangeFailure::tooLarge;
    } else if (!verdict && code != CURLE_OK) {
        verdict = code == CURLE_OPERATION_TIMEDOUT ? ExchangeFailure::timedOut
                                                   : ExchangeFailure::transport;
    }
    if (verdict) {
        fail(result, *verdict);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    char* redirect = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
        redirect != nullptr) {
        result.redirectUrl = redirect;
    }
    return result;
}

RedirectStep nextRedirect(const ExchangeResult& result, const std::string& currentUrl,
                          const std::string& method, bool allowHttpsToHttp) {
    RedirectStep step;
    const long status = result.status;
    if (result.redirectUrl.empty() ||
        !(status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        return step;
    }
    std::string scheme = urlScheme(result.redirectUrl);
    if (scheme != "http" && scheme != "https") {
        return step;
    }
    if (!allowHttpsToHttp && scheme == "http" && urlScheme(currentUrl) == "https") {
        return step;
    }
    step.follow = true;
    step.url = result.redirectUrl;
    // As browsers do: 303 turns everything but HEAD into GET, 301 and 302 turn a POST into GET.
    step.switchToGet = (status == 303 && method != "HEAD") ||
                       ((status == 301 || status == 302) && method == "POST");
    return step;
}

}  // namespace vondrel::net
