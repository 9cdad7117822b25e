#include "net/WebFetch.h"

#include <algorithm>
#include <array>

#include "net/AsciiText.h"
#include "net/CookieStore.h"
#include "net/CookieText.h"
#include "net/CurlExchange.h"
#include "net/EasyHandle.h"
#include "net/FetchHeaders.h"
#include "net/FetchUrlParts.h"
#include "net/LoopbackGuard.h"
#include "net/RequestDriver.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

// Indexed by the caller's method number, so the order must stay as it is.
constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                               "OPTIONS", "DELETE", "TRACE", "CONNECT"};
// The raw reply header text must fit this buffer, terminator included, or it counts as absent.
constexpr std::size_t kReturnedHeaderBuffer = 5000;

// Upper-case letters fail here, and so do the colons and brackets of an IPv6 literal.
bool validHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

// The request target as it goes on the request line: blanks escaped, control characters
// refused (they would end the line early).
std::optional<std::string> requestTarget(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Unsigned, because bytes from 0x80 up may be negative as plain char and would then be
        // taken for control characters.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// The caller's header text as header fields, in order; lines without a usable name are left out.
net::HeaderFields wireHeaders(const std::string& headers) {
    net::HeaderFields fields;
    std::string text = headers;
    // Makes CR, LF and CRLF all end a line, so neither character can stay inside a value. The
    // empty line that a CRLF leaves behind has no colon and is dropped below.
    std::replace(text.begin(), text.end(), '\r', '\n');
    for (const std::string& raw : net::splitAll(text, "\n")) {
        std::size_t colon = raw.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = net::trim(std::string_view(raw).substr(0, colon));
        std::string value = net::trim(std::string_view(raw).substr(colon + 1));
        // The name is already trimmed, so this refuses blanks and control characters inside it.
        bool validName = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7f;
        });
        if (validName) {
            fields.emplace_back(std::move(name), std::move(value));
        }
    }
    return fields;
}

// Puts the status line and header lines back into one block, each ended by CRLF, with the empty
// line that closes a header section.
std::string rawHeaderText(const net::ExchangeResult& result) {
    std::string text = result.statusLine + "\r\n";
    for (const std::string& line : result.headerLines) {
        text += line;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

// The caller's outputs once a reply has come back, or once none did.
Bytes finishFetch(WebFetchParams& params, net::DriverReply& outcome, bool cookiesGiven) {
    params.failure = outcome.failure;
    params.failureDetail = outcome.detail;
    params.status = static_cast<int>(outcome.status);
    if (!outcome.ok()) {
        // Nothing came back: no body, no header text, no cookies; the caller's cookies stay.
        params.returnedHeaders.clear();
        params.returnedCookies.clear();
        return {};
    }
    std::string raw = rawHeaderText(outcome.reply);
    params.returnedHeaders = raw.size() < kReturnedHeaderBuffer ? raw : std::string();
    params.returnedCookies = net::fetchReplyCookies(params.returnedHeaders);
    if (params.mergeCookies && cookiesGiven) {
        std::string merged = net::fetchMergeCookies(*params.cookies, params.returnedCookies);
        params.returnedCookies = merged;
        params.cookies = merged;
    }
    return std::move(outcome.reply.body);
}

// The caller's header text, normalised (and written back) when the caller asks for it.
std::string normalisedHeaders(WebFetchParams& params) {
    std::string headers = params.headers.value_or(std::string());
    if (params.normaliseHeaders) {
        headers = net::normaliseHeaderNames(headers);
        // Written back only when the caller gave headers; otherwise the optional stays empty.
        if (params.headers) {
            params.headers = headers;
        }
    }
    return headers;
}

// Completes the header text and adds the caller's cookies, written back as the routine does.
void completeOutgoing(WebFetchParams& params, std::string& headers, int method, bool cookiesGiven) {
    if (params.completeHeaders) {
        headers = net::completeHeaders(headers, params.url, method == 1);
    }
    // Cookies go in after completion and before the write-back, so the caller's header text comes
    // back with them included.
    if (cookiesGiven) {
        headers = net::appendCookies(headers, *params.cookies);
    }
    if (params.headers) {
        params.headers = headers;
    }
}

}  // namespace

void clearWebFetchCookies() {
    net::CookieStore::instance().clear();
}

// Gives no cookies, so this form reads and fills the process-wide store. The other outputs, the
// failure included, end with the local parameters.
Bytes webFetch(const std::string& url, std::shared_ptr<StopToken> stop) {
    WebFetchParams params;
    params.url = url;
    params.stop = std::move(stop);
    return webFetch(params);
}

namespace {

// The request a fetch with `params` sends, or nothing (params.failure set) when it may not be
// sent at all. Writes the caller's in-out parameters back as the routine does.
std::optional<net::DriverRequest> fetchRequest(WebFetchParams& params, bool cookiesGiven) {
    net::initialiseHttp();
    // Set in advance, so each early return below reports it unless it sets another reason. Once a
    // request has been run, finishFetch replaces it.
    params.failure = net::RequestFailure::badAddress;
    int method = params.method.value_or(0);
    if (method < 0 || method > 7) {
        method = 0;
    }
    std::string headers = normalisedHeaders(params);
    const std::string verb = kVerbs[static_cast<std::size_t>(method)];
    const bool secure = net::startsWithIgnoreCase(params.url, "https://");
    const std::string agent = net::chooseAgent(headers);

    net::FetchUrlParts parts = net::fetchUrlParts(params.url);
    // Refused before completeOutgoing runs: the caller may get normalised headers back, but no
    // completed ones and no added cookies.
    if (!validHost(parts.host) || parts.port < 1 || parts.port > 65535) {
        return std::nullopt;
    }
    if (!net::hostAllowed(parts.host)) {
        params.failure = net::RequestFailure::unreachable;
        return std::nullopt;
    }
    std::optional<std::string> target = requestTarget(parts.path);
    if (!target) {
        return std::nullopt;
    }
    completeOutgoing(params, headers, method, cookiesGiven);
    // Empty bytes count as not given, and the text takes their place. After this, postBytes holds
    // a value for every method but GET, which the body pointer below relies on.
    if (method != 0 && (!params.postBytes || params.postBytes->empty())) {
        params.postBytes = toBytes(params.postText.value_or(std::string()));
    }

    net::DriverRequest request;
    request.url = std::string(secure ? "https://" : "http://") + parts.host + ":" +
                  std::to_string(parts.port) + "/";
    request.method = verb;
    // HEAD still gets a body pointer below, but this flag marks the body as not to be sent.
    request.sendsBody = verb != "GET" && verb != "HEAD";
    // Points into params rather than at a copy, so params must outlive the request and its
    // postBytes must not change meanwhile.
    request.body = method != 0 ? &*params.postBytes : nullptr;
    request.headers = wireHeaders(headers);
    request.fallbackAgent = agent;
    request.firstTarget = std::move(*target);
    request.proxy = params.proxy.value_or(std::string());
    // The caller's cookies are already in the header text, so the store stays out of such a
    // request.
    request.useCookieStore = !cookiesGiven;
    request.redirects.follow = !params.noRedirect;
    request.redirects.scope = params.redirectScope;
    request.maxBodyBytes = params.maxBodyBytes;
    request.limits.overallMs = params.overallMs;
    // A plain pointer; the shared_ptr in params keeps the token alive.
    request.stop = net::StopSources{params.stop.get(), nullptr};
    return request;
}

// The kind of handle must match the request: only one that uses the cookie store leases the
// cookieStore kind.
net::EasyHandle fetchHandle(const net::DriverRequest& request) {
    return net::EasyHandle::leased(request.useCookieStore ? net::EasyKind::cookieStore
                                                          : net::EasyKind::plain);
}

// Bounds the shared store once cookies have come in; requests that carried their own cookies leave
// it alone.
void noteCookies(const net::DriverRequest& request, const net::DriverReply& outcome) {
    if (outcome.cookiesArrived && request.useCookieStore) {
        net::CookieStore::instance().enforceBounds();
    }
}

}  // namespace

Bytes webFetch(WebFetchParams& params) {
    const bool cookiesGiven = params.cookies && !params.cookies->empty();
    std::optional<net::DriverRequest> request = fetchRequest(params, cookiesGiven);
    // params.failure already holds the reason. The returned header and cookie fields are not
    // touched on this path.
    if (!request) {
        return {};
    }
    net::EasyHandle easy = fetchHandle(*request);
    net::DriverReply outcome = net::runRequest(easy, *request, *net::CurlExchange::forThisThread());
    easy.release();
    noteCookies(*request, outcome);
    return finishFetch(params, outcome, cookiesGiven);
}

RepeatedFetch::RepeatedFetch(WebFetchParams params)
    : params_(std::move(params)), exchange_(net::CurlExchange::forThisThread()) {
    const bool cookiesGiven = params_.cookies && !params_.cookies->empty();
    // Built from the member, not from the argument, because the request keeps pointers into it.
    // params_ is declared before request_ and so is destroyed after it.
    std::optional<net::DriverRequest> request = fetchRequest(params_, cookiesGiven);
    // Read only when no request could be built; fetch then answers with this reason each time.
    refusal_ = params_.failure;
    if (request) {
        // Copied out before the request is moved away below.
        useCookieStore_ = request->useCookieStore;
        net::EasyHandle easy = fetchHandle(*request);
        request_ = std::make_unique<net::PreparedRequest>(std::move(*request), std::move(easy));
    }
}

RepeatedFetch::~RepeatedFetch() = default;

RepeatedFetch::Reply RepeatedFetch::fetch(Bytes& body, const Bytes* reference) {
    // The parameters were refused at construction, so nothing is sent, and the body is emptied so
    // that no earlier content passes for a reply.
    if (request_ == nullptr) {
        body.clear();
        return {refusal_, false};
    }
    const net::DriverReply outcome = request_->send(*exchange_, body, reference);
    // The same bound as in webFetch, applied after each send, since repeated fetches could
    // otherwise keep adding to the store.
    if (outcome.cookiesArrived && useCookieStore_) {
        net::CookieStore::instance().enforceBounds();
    }
    return {outcome.failure, outcome.sameAsReference};
}

}  // namespace vondrel
