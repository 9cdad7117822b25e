#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/Bytes.h"
#include "net/EasyHandle.h"
#include "net/ReplyCaps.h"
#include "net/RequestDriver.h"
#include "net/RequestFailure.h"

namespace vondrel {

class StopToken;

// The parameters of `access`, in the order of the operation. std::optional marks "is given":
// a body given empty makes a POST with an empty body, a body not given makes a GET.
// Out parameters are written as `access` states.
struct AccessParams {
    std::string url;  // in/out: `open` writes the normalised form back
    std::optional<Bytes> body;
    // Sent as the body when `body` is not given, without a copy: many requests can share one.
    std::shared_ptr<const Bytes> sharedBody;
    std::optional<std::string> cookies;   // in/out
    std::string replyCookies;             // out, always written
    std::optional<std::string> headers;   // block of "Name: value" lines joined by "\r\n"
    std::optional<std::string> location;  // out, written when given
    bool noRedirect = false;
    std::optional<std::string> proxy;
    std::optional<std::string> replyHeaders;  // out, written when given
    std::optional<std::int32_t> timeoutMs;
    bool forgeAddress = false;
    bool noCookieMerge = false;
    bool noDecode = false;
    bool stripZeroBytes = false;
    void* comObject = nullptr;  // given when nonzero: a CURL* easy handle to attach
};

// One HTTP request object over one libcurl easy handle: create, access once, destroy, on one
// thread. Never throws; a failed request answers an empty byte array and lastFailure() tells
// why. The handle comes from the thread's cache and goes back to it, but every request opens
// a fresh connection and closes it after. A request ends at the sum of its connect, send and
// receive time-outs at the latest, and is aborted within ~100 ms by StopToken::global() or by
// the token given with setStopToken, and by abort() called from any thread.
//
// The request headers go out exactly as set, in the order they were first set, followed by
// the defaults that `send` adds; the library adds only Host and Content-Length. `send` is
// synchronous: it returns when the reply is complete or the request failed.
class HttpRequestObject {
  public:
    // Time-outs that apply when setTimeouts is never called (0 = unlimited).
    static constexpr std::int32_t kDefaultResolveMs = 0;
    static constexpr std::int32_t kDefaultConnectMs = 60000;
    static constexpr std::int32_t kDefaultSendMs = 30000;
    static constexpr std::int32_t kDefaultReceiveMs = 30000;

    HttpRequestObject();
    ~HttpRequestObject();
    HttpRequestObject(const HttpRequestObject&) = delete;
    HttpRequestObject& operator=(const HttpRequestObject&) = delete;

    Bytes access(AccessParams& params);

    void setStopToken(std::shared_ptr<StopToken> token);

    void resetDefaults();
    void setDefaultHeaders(bool on = true);
    bool createComObject();
    void clearComObject();
    bool isComObjectEmpty() const;
    // The easy handle (a CURL*); it stays owned by this object unless it was attached.
    void* getComObject() const;
    // Uses `curlEasy` (a CURL*) from now on; the caller keeps ownership of it.
    void attachComObject(void* curlEasy);
    // The last failure: a CURLcode, or -1 for a request refused before anything was sent.
    int lastComError() const;
    // Why the last request produced no reply; none when it did.
    net::RequestFailure lastFailure() const { return lastFailure_; }
    // What more is known of the last request's failure (the bound it passed, where a refused
    // redirect pointed).
    const net::FailureDetail& lastFailureDetail() const { return lastDetail_; }
    // The most bytes a reply body may have, as received and again after content decoding.
    void setReplyCap(std::size_t bytes) { replyCap_ = bytes; }
    // Which redirect targets are followed when redirects are on; the request's own origin
    // unless the caller asks for more.
    void setRedirectScope(net::RedirectScope scope) { redirectScope_ = scope; }
    void recreateComObject();

    int status() const;
    std::string statusText() const;
    std::string responseBodyText() const;
    Bytes responseBody() const;
    // The body read as UTF-8; invalid sequences become U+FFFD.
    std::string responseBodyFromUtf8() const;

    // Each omitted value takes the resolve value; 0 or less means unlimited. Positive values
    // below kTimeoutFloorMs are raised to it.
    void setTimeouts(std::int32_t resolveMs, std::optional<std::int32_t> connectMs = std::nullopt,
                     std::optional<std::int32_t> sendMs = std::nullopt,
                     std::optional<std::int32_t> receiveMs = std::nullopt);
    // The whole request's deadline, in place of the sum of its connect, send and receive
    // time-outs; 0 or less goes back to that sum.
    void setOverallTimeout(std::int32_t ms) { overallMs_ = ms; }
    // setting 2 names a proxy server (with an optional bypass list), 0 and 1 go direct.
    void setProxy(const std::string& server, int setting = 2, const std::string& bypass = "");
    void setRedirects(bool enable);
    // Supported option numbers: 0 user agent text (used when no User-Agent header is set),
    // 6 redirects, 12 follow https-to-http redirects, 14 maximum redirects. Others, among them
    // turning certificate checks off, are ignored.
    void setOption(int option, const std::string& value);
    // flags 0: server credentials, 1: proxy credentials.
    void setCredentials(const std::string& user, const std::string& password, int flags = 0);
    // A client certificate file (PEM) for https requests.
    void setClientCertificate(const std::string& name);

    void open(std::string& url, std::optional<std::string> method = std::nullopt,
              bool async = false);
    void send(const std::optional<Bytes>& body = std::nullopt);
    // As send, with the body (nullptr: none) borrowed for the duration of the call.
    void sendBorrowed(const Bytes* body);
    // Marks the default header of that name (any case) as set, so that `send` adds no other.
    void noteHeaderName(const std::string& name);
    void setHeaders(const std::string& nameOrBlock,
                    std::optional<std::string> value = std::nullopt);
    // Sets, or replaces in place, one request header. A name or value that would break the
    // header block (CR, LF, a colon in the name) is refused.
    void setRequestHeader(const std::string& name, const std::string& value);
    void clearHeader(const std::string& name);
    std::string getResponseHeader(const std::string& name) const;
    // The final reply's header lines, each followed by CRLF, without the status line.
    std::string getAllResponseHeaders() const;
    std::string redirectLocation() const;
    // The object is synchronous: answers whether a reply has arrived.
    bool waitForResponse(std::int32_t timeoutSeconds = -1) const;
    // Thread-safe. Ends the request in flight, and every later one of this object.
    void abort();
    std::string responseCookie(const std::string& name) const;
    std::string responseCookies() const;
    void setAccept(std::optional<std::string> value = std::nullopt);
    void setUserAgent(std::optional<std::string> value = std::nullopt);
    void setReferer(std::optional<std::string> value = std::nullopt);
    void setContentType(std::optional<std::string> value = std::nullopt);
    void setCookie(const std::string& cookieText);
    std::string forgeClientAddress(std::optional<std::string> address = std::nullopt,
                                   int which = 1);
    // The body as text, converted from the reply's charset (UTF-8 when it names none).
    std::string responseText() const;

    // The fields `open` records, for inspection.
    const std::string& urlScheme() const { return urlScheme_; }
    const std::string& urlHost() const { return urlHost_; }
    std::int32_t urlPort() const { return urlPort_; }
    const std::string& url() const { return url_; }
    const std::string& referer() const { return referer_; }
    // The request headers as they will go out, in order (defaults included after send).
    const std::vector<std::pair<std::string, std::string>>& requestHeaders() const {
        return requestHeaders_;
    }

  private:
    void setDefaultHeader(const char* name, bool& setFlag, std::string& field,
                          std::optional<std::string> value);
    void addDefaultHeaders();
    net::DriverRequest driverRequest(const Bytes* body) const;
    void takeReply(net::DriverReply& outcome);
    // Undoes the reply's Content-Encoding in place; false, noting why, when it cannot be undone.
    bool decodeReply(Bytes& reply);
    void clearReply();

    net::EasyHandle easy_;
    mutable std::mutex exchangeMutex_;
    std::shared_ptr<net::CurlExchange> exchange_;  // the one a send runs on, for abort()
    std::shared_ptr<StopToken> stopToken_;
    std::atomic<bool> aborted_{false};
    int lastError_ = 0;
    net::RequestFailure lastFailure_ = net::RequestFailure::none;
    net::FailureDetail lastDetail_;
    std::size_t replyCap_ = kMaxBodyBytes;
    net::RedirectScope redirectScope_ = net::RedirectScope::sameOrigin;
    std::optional<net::ServerCredentials> credentials_;

    bool useDefaultHeaders_ = true;
    bool refererSet_ = false;
    std::string referer_;
    bool acceptSet_ = false;
    std::string accept_;
    bool acceptLanguageSet_ = false;
    std::string acceptLanguage_;
    bool userAgentSet_ = false;
    std::string userAgent_;
    bool isPost_ = false;
    bool contentTypeSet_ = false;
    std::string contentType_;
    std::string urlScheme_;
    std::string urlHost_;
    std::int32_t urlPort_ = 0;
    std::string url_;

    // Request state.
    bool opened_ = false;
    std::string method_;
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    std::string proxy_;
    std::string proxyBypass_;
    bool redirects_ = true;
    bool httpsToHttp_ = false;
    int maxRedirects_ = net::kMaxRedirects;
    std::string agentOption_;
    std::int32_t resolveMs_ = kDefaultResolveMs;
    std::int32_t connectMs_ = kDefaultConnectMs;
    std::int32_t sendMs_ = kDefaultSendMs;
    std::int32_t receiveMs_ = kDefaultReceiveMs;
    std::int32_t overallMs_ = 0;

    // Reply state.
    bool replied_ = false;
    int status_ = 0;
    std::string statusLine_;
    std::vector<std::string> replyHeaderLines_;
    Bytes replyBody_;
};

// Time-outs below this floor are raised to it, so 1-ms requests still reach LAN phones.
inline constexpr std::int32_t kTimeoutFloorMs = 1000;

}  // namespace vondrel
