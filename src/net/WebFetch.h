#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/Bytes.h"
#include "net/ReplyCaps.h"
#include "net/RequestDriver.h"
#include "net/RequestFailure.h"

namespace vondrel {

class StopToken;

// The thirteen parameters of WebFetch in order; std::optional marks "is given".
struct WebFetchParams {
    std::string url;
    std::optional<std::int32_t> method;  // 0 GET .. 7 CONNECT; out of range counts as 0
    std::optional<std::string> postText;
    std::optional<std::string> cookies;  // in/out; empty counts as not given
    std::string returnedCookies;         // out
    std::optional<std::string> headers;  // in/out
    std::string returnedHeaders;         // out
    bool noRedirect = false;
    std::optional<Bytes> postBytes;  // in/out
    std::optional<std::string> proxy;
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaders = true;
    std::shared_ptr<StopToken> stop;  // aborts the fetch within ~100 ms when requested
    // Bounds the caller may set: the body cap, and which redirect targets are followed.
    std::size_t maxBodyBytes = kMaxBodyBytes;
    net::RedirectScope redirectScope = net::RedirectScope::sameOrigin;
    // When above 0, the whole request's deadline in place of the sum of its time-outs.
    std::int32_t overallMs = 0;
    // Out: why no reply came back, none when one did; what more is known of it; the last
    // status line's code whenever one arrived (0: none).
    net::RequestFailure failure = net::RequestFailure::none;
    net::FailureDetail failureDetail;
    int status = 0;
};

// One request in one call; answers the response body (empty on any failure). Re-entrant.
// No time-outs of its own: connecting may take 60 s, sending and receiving may each stall for
// 30 s, and the whole request ends after their sum (or at overallMs when given). Bodies past the
// cap fail. Redirects are followed unless noRedirect, within the request's own origin unless
// redirectScope says more.
Bytes webFetch(WebFetchParams& params);
// The form the monitor uses: URL only (no scheme), optional per-caller stop token.
Bytes webFetch(const std::string& url, std::shared_ptr<StopToken> stop = nullptr);

// webFetch of one set of parameters, made again and again by the thread that made this: the
// parameters are read, the request built and the handle set up once, so each fetch costs the
// library's transfer and little more. Every rule of webFetch holds for each fetch; its
// outputs other than the body and the failure are not made.
class RepeatedFetch {
  public:
    explicit RepeatedFetch(WebFetchParams params);
    ~RepeatedFetch();
    RepeatedFetch(const RepeatedFetch&) = delete;
    RepeatedFetch& operator=(const RepeatedFetch&) = delete;

    // What one fetch came to: why no reply came back (none when one did), and whether its body
    // equalled the reference it was compared with, and so was not kept.
    struct Reply {
        net::RequestFailure failure = net::RequestFailure::none;
        bool sameAsReference = false;
    };

    // Fetches once more. The body lands in `body`, whose buffer is reused from reply to reply
    // (empty on failure, or when it equalled `reference`, bytes compared as they arrived).
    Reply fetch(Bytes& body, const Bytes* reference = nullptr);

  private:
    WebFetchParams params_;
    std::shared_ptr<net::CurlExchange> exchange_;
    std::unique_ptr<net::PreparedRequest> request_;
    net::RequestFailure refusal_ = net::RequestFailure::none;
    bool useCookieStore_ = false;
};

// The process-wide cookie store that every fetch giving no cookies reads and fills (the
// library keeps it per host); this empties it.
void clearWebFetchCookies();

}  // namespace vondrel
