#include "net/RequestDriver.h"

#include <algorithm>

#include "net/AsciiText.h"
#include "net/CookieStore.h"
#include "net/EasyHandle.h"
#include "net/Ipv4Address.h"

namespace vondrel::net {

namespace {

void configureMethod(CURL* easy, const std::string& method, bool sendsBody, const Bytes* body) {
    static const char kNoBody[] = "";
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    if (sendsBody) {
        const std::size_t size = body != nullptr ? body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         size > 0 ? reinterpret_cast<const char*>(body->data()) : kNoBody);
        if (method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
    } else if (method == "HEAD") {
        // A HEAD reply has no body to wait for; the library knows that only in this mode.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// Options that point into this call's memory, set before the first exchange. False when the
// header list could not be built: the request must not go out without its headers.
bool attachRequest(EasyHandle& easy, const DriverRequest& request) {
    CURL* handle = easy.get();
    const bool headersSet =
        easy.setHeaderLines(requestHeaderLines(request.headers, request.fallbackAgent));
    curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY,
                     request.noProxy.empty() ? nullptr : request.noProxy.c_str());
    if (request.firstTarget) {
        curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, request.firstTarget->c_str());
    }
    if (request.credentials) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, request.credentials->user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, request.credentials->password.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    CURLSH* share = CookieStore::instance().share();
    if (request.useCookieStore && share != nullptr) {
        curl_easy_setopt(handle, CURLOPT_SHARE, share);
        if (!easy.cookieEngineOn()) {
            curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
            easy.noteCookieEngineOn();
        }
    }
    return headersSet;
}

void forgetCredentials(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_PASSWORD, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
}

// From a hop to another origin on: the request's headers without what speaks for the caller.
// False when the header list could not be built.
bool leaveOrigin(EasyHandle& easy, const DriverRequest& request) {
    HeaderFields kept;
    for (const auto& field : request.headers) {
        if (!equalsIgnoreCase(field.first, "Cookie") &&
            !equalsIgnoreCase(field.first, "Authorization")) {
            kept.push_back(field);
        }
    }
    forgetCredentials(easy.get());
    return easy.setHeaderLines(requestHeaderLines(kept, request.fallbackAgent));
}

void detachRequest(EasyHandle& easy) {
    CURL* handle = easy.get();
    easy.clearHeaderLines();
    forgetCredentials(handle);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, static_cast<char*>(nullptr));
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, static_cast<char*>(nullptr));
}

bool setsCookies(const ExchangeResult& result) {
    return std::any_of(
        result.headerLines.begin(), result.headerLines.end(),
        [](const std::string& line) { return startsWithIgnoreCase(line, "Set-Cookie:"); });
}

// The library's name for a failure that our own poll loop decided.
CURLcode codeOfOwnFailure(RequestFailure failure) {
    return failure == RequestFailure::timedOut ? CURLE_OPERATION_TIMEDOUT
                                               : CURLE_ABORTED_BY_CALLBACK;
}

DriverReply failedReply(const ExchangeResult& result) {
    DriverReply reply;
    reply.failure = result.failure;
    reply.status = result.status;
    reply.detail.cause = result.cause;
    reply.errorNumber = result.unsent                 ? -1
                        : result.curlCode != CURLE_OK ? static_cast<int>(result.curlCode)
                                                      : codeOfOwnFailure(result.failure);
    return reply;
}

// A request given up without a reply of the library's, for `code`.
DriverReply givenUp(CURLcode code) {
    DriverReply reply;
    reply.failure = RequestFailure::other;
    reply.errorNumber = static_cast<int>(code);
    return reply;
}

// The first exchange of `request`; the deadline it sets holds for every hop after it.
ExchangeRequest firstExchange(const DriverRequest& request) {
    ExchangeRequest hop;
    hop.url = request.url;
    hop.proxy = request.proxy;
    hop.limits = request.limits;
    hop.deadline = overallDeadline(request.limits, Clock::now());
    hop.maxBodyBytes = request.maxBodyBytes;
    hop.stop = request.stop;
    return hop;
}

}  // namespace

std::optional<std::string> locationHost(std::string_view location) {
    std::size_t start = 0;
    const std::size_t scheme = location.find("://");
    if (scheme != std::string_view::npos && location.find_first_of("/?#") > scheme) {
        start = scheme + 3;
    } else if (location.substr(0, 2) == "//") {
        start = 2;
    } else {
        return std::nullopt;
    }
    const std::string_view authority =
        location.substr(start, location.find_first_of("/?#", start) - start);
    // Credentials before the host make the target ambiguous; it never counts as the phone.
    if (authority.find('@') != std::string_view::npos) {
        return std::string("@");
    }
    return std::string(authority.substr(0, authority.find(':')));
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

std::optional<std::string> sameHostTarget(const std::string& requestUrl,
                                          const ExchangeResult& result) {
    const std::optional<Ipv4Address> own = parseIpv4(urlHost(requestUrl));
    if (!own) {
        return std::nullopt;
    }
    // The host as the phone wrote it: the library's own reading of the target has already
    // turned a padded octet into octal.
    const std::optional<std::string> written =
        locationHost(headerValue(result.headerLines, "Location"));
    if (written) {
        const std::optional<Ipv4Address> next = parseIpv4(*written);
        if (!next || *next != *own) {
            return std::nullopt;
        }
    }
    std::string canonical = urlWithHost(result.redirectUrl, own->text());
    if (canonical.empty()) {
        return std::nullopt;
    }
    return canonical;
}

bool sameOrigin(const std::string& first, const std::string& second) {
    const std::string scheme = urlScheme(first);
    const std::string port = urlPort(first);
    return !scheme.empty() && !port.empty() && scheme == urlScheme(second) &&
           equalsIgnoreCase(urlHost(first), urlHost(second)) && port == urlPort(second);
}

std::optional<std::string> sameOriginTarget(const std::string& requestUrl,
                                            const ExchangeResult& result) {
    std::optional<std::string> target = sameHostTarget(requestUrl, result);
    if (!target || !sameOrigin(*target, requestUrl)) {
        return std::nullopt;
    }
    return target;
}

namespace {

// Where one request stands between its hops.
struct Hops {
    ExchangeRequest next;
    std::string method;
    bool sendsBody;
    bool leftOrigin = false;  // a hop went elsewhere: body, cookies and credentials stayed behind
};

// Sets `hops` up for the redirect `step` of `result` within the request's scope, or answers why
// it may not be followed.
std::optional<CURLcode> advance(EasyHandle& easy, const DriverRequest& request,
                                const ExchangeResult& result, RedirectStep step, Hops& hops) {
    if (request.redirects.scope == RedirectScope::sameOrigin) {
        std::optional<std::string> target = sameOriginTarget(request.url, result);
        if (!target) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        step.url = std::move(*target);
    }
    if (step.switchToGet) {
        hops.method = "GET";
        hops.sendsBody = false;
    }
    if (!hops.leftOrigin && !sameOrigin(step.url, request.url)) {
        if (hops.sendsBody) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
        hops.leftOrigin = true;
        if (!leaveOrigin(easy, request)) {
            return CURLE_OUT_OF_MEMORY;
        }
    }
    hops.next.url = std::move(step.url);
    curl_easy_setopt(easy.get(), CURLOPT_REQUEST_TARGET, static_cast<char*>(nullptr));
    return std::nullopt;
}

// Why a redirect of `result` was not followed, and where it pointed as the phone wrote it.
FailureDetail redirectRefusal(CURLcode refusal, const ExchangeResult& result) {
    FailureDetail detail;
    detail.cause = refusal == CURLE_TOO_MANY_REDIRECTS    ? FailureCause::tooManyRedirects
                   : refusal == CURLE_ABORTED_BY_CALLBACK ? FailureCause::redirectRefused
                                                          : FailureCause::unknown;
    std::string target = headerValue(result.headerLines, "Location");
    if (target.empty())
        target = result.redirectUrl;
    target.resize(std::min(target.size(), FailureDetail::kShownTargetBytes));
    detail.redirectTarget = std::move(target);
    return detail;
}

// How the hops of one request ended: the reply (its result left in `result`), and how many
// exchanges it took.
struct HopsOutcome {
    DriverReply reply;
    int exchanges = 0;
};

// The redirect loop: the first exchange runs through `first`, every later hop through a binding
// of its own; each hop's result lands in `result`, so the last one is the reply's.
HopsOutcome runHops(EasyHandle& easy, const DriverRequest& request, CurlExchange& exchange,
                    ExchangeBinding& first, ExchangeResult& result) {
    Hops hops{ExchangeRequest{}, request.method, request.sendsBody};
    bool cookiesArrived = false;
    std::optional<ExchangeBinding> later;
    HopsOutcome outcome;
    for (int count = 0;; ++count) {
        ExchangeBinding& binding = later ? *later : first;
        if (count > 0) {
            configureMethod(easy.get(), hops.method, hops.sendsBody, request.body);
        }
        binding.setUploadSize(hops.sendsBody && request.body != nullptr ? request.body->size() : 0);
        binding.run(exchange, result);
        outcome.exchanges = count + 1;
        if (!result.ok()) {
            outcome.reply = failedReply(result);
            break;
        }
        cookiesArrived |= setsCookies(result);
        RedirectStep step;
        if (request.redirects.follow) {
            step = nextRedirect(result, binding.request().url, hops.method,
                                request.redirects.allowHttpsToHttp);
        }
        if (!step.follow) {
            break;
        }
        if (count == 0) {
            hops.next = first.request();  // its deadline holds for every hop
        }
        const std::optional<CURLcode> refusal =
            count >= request.redirects.maxRedirects
                ? std::optional<CURLcode>(CURLE_TOO_MANY_REDIRECTS)
                : advance(easy, request, result, std::move(step), hops);
        if (refusal) {
            outcome.reply = givenUp(*refusal);
            outcome.reply.status = result.status;
            outcome.reply.detail = redirectRefusal(*refusal, result);
            break;
        }
        later.reset();
        later.emplace(easy.get(), hops.next);
    }
    outcome.reply.cookiesArrived = cookiesArrived;
    if (outcome.reply.ok())
        outcome.reply.status = result.status;
    return outcome;
}

}  // namespace

DriverReply runRequest(EasyHandle& easy, const DriverRequest& request, CurlExchange& exchange) {
    if (!easy) {
        DriverReply reply;
        reply.failure = RequestFailure::other;
        reply.errorNumber = CURLE_FAILED_INIT;
        return reply;
    }
    if (!attachRequest(easy, request)) {
        detachRequest(easy);
        return givenUp(CURLE_OUT_OF_MEMORY);
    }
    configureMethod(easy.get(), request.method, request.sendsBody, request.body);
    ExchangeResult result;
    HopsOutcome outcome;
    {
        ExchangeBinding first(easy.get(), firstExchange(request));
        outcome = runHops(easy, request, exchange, first, result);
    }
    detachRequest(easy);
    if (outcome.reply.ok()) {
        outcome.reply.reply = std::move(result);
    }
    return std::move(outcome.reply);
}

PreparedRequest::PreparedRequest(DriverRequest request, EasyHandle easy)
    : request_(std::move(request)), easy_(std::move(easy)) {
    if (easy_ && attachRequest(easy_, request_)) {
        configureMethod(easy_.get(), request_.method, request_.sendsBody, request_.body);
        first_.emplace(easy_.get(), firstExchange(request_));
    }
}

PreparedRequest::~PreparedRequest() {
    first_.reset();
    if (easy_) {
        detachRequest(easy_);
    }
}

DriverReply PreparedRequest::send(CurlExchange& exchange, Bytes& body, const Bytes* reference) {
    if (!first_) {
        // No handle, or its header list could not be built: nothing may go out.
        return givenUp(easy_ ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT);
    }
    first_->setDeadline(overallDeadline(request_.limits, Clock::now()));
    std::swap(result_.body, body);
    first_->setReference(reference);
    HopsOutcome outcome = runHops(easy_, request_, exchange, *first_, result_);
    first_->setReference(nullptr);
    first_->takeBackLines(result_);
    std::swap(result_.body, body);
    outcome.reply.sameAsReference = outcome.reply.ok() && result_.sameAsReference;
    if (outcome.exchanges > 1) {
        // The redirect's hops pointed the handle elsewhere (and may have left the origin's
        // headers behind); the next send starts where this one did.
        if (attachRequest(easy_, request_)) {
            configureMethod(easy_.get(), request_.method, request_.sendsBody, request_.body);
            first_->rebind();
        } else {
            first_.reset();
        }
    }
    if (!outcome.reply.ok()) {
        body.clear();
    }
    return std::move(outcome.reply);
}

}  // namespace vondrel::net
