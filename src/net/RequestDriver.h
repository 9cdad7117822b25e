#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/Bytes.h"
#include "net/CurlExchange.h"
#include "net/EasyHandle.h"
#include "net/RequestHeaderLines.h"

namespace vondrel::net {

// Redirects followed per request before it counts as failed.
inline constexpr int kMaxRedirects = 10;

// Which redirects a request follows.
enum class RedirectScope {
    sameOrigin,  // only targets with the request's scheme, canonical IPv4 address and port: a
                 // phone may move a request within its own service but never steer it, or its
                 // body, to another service, not even one of its own
    anyHost,     // any http or https target; a hop to another origin leaves behind the body
                 // (such a hop is refused while a body would still go out), the Cookie and
                 // Authorization headers and the credentials
};

struct RedirectRules {
    bool follow = true;
    bool allowHttpsToHttp = true;
    int maxRedirects = kMaxRedirects;
    RedirectScope scope = RedirectScope::sameOrigin;
};

// A user name and password for the server (not the proxy), sent only to the request's origin.
struct ServerCredentials {
    std::string user;
    std::string password;
};

// One whole request, over as many exchanges as its redirects take.
struct DriverRequest {
    std::string url;
    std::string method = "GET";
    bool sendsBody = false;                  // a body goes out (`body`, or none at all: zero bytes)
    const Bytes* body = nullptr;             // must outlive the call
    HeaderFields headers;                    // in wire order
    std::string fallbackAgent;               // User-Agent when the headers name none
    std::optional<std::string> firstTarget;  // request target of the first exchange only
    std::string proxy;
    std::string noProxy;
    std::optional<ServerCredentials> credentials;
    // Read and fill the process-wide cookie store; the handle must then be leased as
    // EasyKind::cookieStore, the only kind that is ever attached to the store.
    bool useCookieStore = false;
    RedirectRules redirects;
    ExchangeLimits limits;
    std::size_t maxBodyBytes = kMaxBodyBytes;
    StopSources stop;
};

struct DriverReply {
    RequestFailure failure = RequestFailure::none;
    // The request object's error number: 0, a CURLcode, or -1 when refused unsent.
    int errorNumber = 0;
    ExchangeResult reply;          // the final exchange's; empty on failure
    long status = 0;               // the last status line's code, on a failure too; 0: none
    FailureDetail detail;          // on failure, what more is known of its cause
    bool cookiesArrived = false;   // some exchange's reply set cookies
    bool sameAsReference = false;  // the body equalled the reference it was compared with
    bool ok() const { return failure == RequestFailure::none; }
};

// Whether a reply is a redirect to follow (http and https targets only) and how.
struct RedirectStep {
    bool follow = false;
    std::string url;
    bool switchToGet = false;  // the next request is a GET without a body
};
RedirectStep nextRedirect(const ExchangeResult& result, const std::string& currentUrl,
                          const std::string& method, bool allowHttpsToHttp);

// The host part of a Location value as written ("@" when credentials stand before it), or
// nullopt when the value is relative and so stays on the request's host.
std::optional<std::string> locationHost(std::string_view location);

// For a same-host request: the redirect target of `result` with the request's host in its
// canonical form, or nullopt when the target lies on another host.
std::optional<std::string> sameHostTarget(const std::string& requestUrl,
                                          const ExchangeResult& result);

// For a same-origin request: the redirect target of `result` as sameHostTarget gives it, or
// nullopt when it lies on another host, scheme or port.
std::optional<std::string> sameOriginTarget(const std::string& requestUrl,
                                            const ExchangeResult& result);

// Whether two absolute URLs have the same scheme, host (as written) and port, a port left out
// counting as the scheme's own.
bool sameOrigin(const std::string& first, const std::string& second);

// Runs `request` on `easy` through this thread's exchange: the one redirect loop of the HTTP
// layer. Every option it sets pointing into its own memory is cleared again before it returns.
DriverReply runRequest(EasyHandle& easy, const DriverRequest& request, CurlExchange& exchange);

// One request that its thread sends again and again on one handle: what runRequest sets on the
// handle for each request (base options, header list, target, method, callbacks, the checked
// URL) is set here once, and each send costs the library's transfer and little more. The wire,
// the caps, the budget, the deadline and the redirect rules are runRequest's.
class PreparedRequest {
  public:
    PreparedRequest(DriverRequest request, EasyHandle easy);
    ~PreparedRequest();
    PreparedRequest(const PreparedRequest&) = delete;
    PreparedRequest& operator=(const PreparedRequest&) = delete;

    // Sends the request once more. The reply's body is swapped with `body`, the caller's
    // buffer, so that its capacity serves the next reply (empty on failure); the reply returned
    // carries everything else. A body equal to `reference` (if given, it must outlive the call)
    // is compared as it arrives and never copied: `body` is then left empty and the reply says
    // sameAsReference.
    DriverReply send(CurlExchange& exchange, Bytes& body, const Bytes* reference = nullptr);

  private:
    DriverRequest request_;
    EasyHandle easy_;
    std::optional<ExchangeBinding> first_;
    ExchangeResult result_;
};

}  // namespace vondrel::net
