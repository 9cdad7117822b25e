#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Bytes.h"

namespace vondrel {
class StopToken;
}

namespace vondrel::net {

// Makes libcurl ready for use; runs its global initialisation once per process. Start-up calls
// it before any thread exists; every client calls it again as a safety net.
void initialiseHttp();

// Limits of one exchange, in milliseconds; 0 or less means unlimited. `send` and `receive` are
// idle limits: the send limit runs while the request body goes out, the receive limit only
// after the whole request has been sent.
struct ExchangeLimits {
    std::int32_t connectMs = 60000;
    std::int32_t sendMs = 30000;
    std::int32_t receiveMs = 30000;
};

// A reply slower than this, over a whole receive-limit window, counts as stalled: a body that
// trickles forever is cut like a silent one.
inline constexpr std::size_t kMinReplyBytesPerSecond = 256;
// Reply header text beyond this fails the exchange.
inline constexpr std::size_t kMaxHeaderBytes = 1024u * 1024u;
// The exchange loop never waits longer than this between looks at the stop requests.
inline constexpr int kStopPollMs = 25;

enum class ExchangeFailure { none, refused, transport, timedOut, tooLarge, aborted };

// What came back from one request/response exchange (no redirect is followed).
struct ExchangeResult {
    ExchangeFailure failure = ExchangeFailure::none;
    CURLcode curlCode = CURLE_OK;
    long status = 0;
    std::string statusLine;                // e.g. "HTTP/1.1 200 OK", without CRLF
    std::vector<std::string> headerLines;  // the final response's header lines, without CRLF
    Bytes body;
    std::string redirectUrl;  // the absolute target of a 3xx Location, "" when none
    bool ok() const { return failure == ExchangeFailure::none; }
};

// Who may stop an exchange: the process-wide token always, plus up to two more sources.
struct StopSources {
    const StopToken* token = nullptr;
    const std::atomic<bool>* flag = nullptr;
    bool requested() const;
};

// Runs exchanges of an easy handle through a private multi handle, so that a stop request is
// seen within kStopPollMs and wakeup() can cut the wait short from any thread. The caller sets
// method, headers and body on the easy handle; run() sets the URL, the callbacks and the
// connection time-out, and applies the loopback guard to the URL and to every socket.
class CurlExchange {
  public:
    CurlExchange();
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    ExchangeResult run(CURL* easy, const std::string& url, const std::string& proxy,
                       std::size_t uploadSize, const ExchangeLimits& limits,
                       const StopSources& stop);

    // Thread-safe: wakes a run() that is waiting, so that it looks at its stop sources at once.
    void wakeup();

  private:
    CURLM* multi_ = nullptr;
};

// Redirects followed per request before it counts as failed.
inline constexpr int kMaxRedirects = 10;

// Whether a reply is a redirect to follow (http and https targets only) and how.
struct RedirectStep {
    bool follow = false;
    std::string url;
    bool switchToGet = false;  // the next request is a GET without a body
};
RedirectStep nextRedirect(const ExchangeResult& result, const std::string& currentUrl,
                          const std::string& method, bool allowHttpsToHttp);

// Options every easy handle of ours carries: no signals, HTTP/1.1, http and https only, no
// proxy from the environment, no content decoding by the library, no automatic redirects.
void applyBaseOptions(CURL* easy);

// The host part of an absolute URL, "" when it does not parse.
std::string urlHost(const std::string& url);
// The scheme of an absolute URL in lower case, "" when it does not parse.
std::string urlScheme(const std::string& url);

}  // namespace vondrel::net
