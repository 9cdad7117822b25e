#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/Bytes.h"
#include "net/ExchangeTimeouts.h"
#include "net/ReplyCaps.h"
#include "net/RequestFailure.h"

namespace vondrel {
class StopToken;
}

namespace vondrel::net {

class ReplyBudget;

// Makes libcurl ready for use; runs its global initialisation once per process. Start-up calls
// it before any thread exists; every client calls it again as a safety net.
void initialiseHttp();

// Reply header text beyond either bound fails the exchange as too large. The byte bound lies
// under the library's own limit on a header block, so that ours acts first and says why; the
// line bound keeps the kept lines' own cost small however short they are.
inline constexpr std::size_t kMaxHeaderBytes = 256u * 1024u;
inline constexpr std::size_t kMaxHeaderLines = 4096;
// The exchange loop never waits longer than this between looks at the stop requests.
inline constexpr int kStopPollMs = 25;

// What came back from one request/response exchange (no redirect is followed).
struct ExchangeResult {
    RequestFailure failure = RequestFailure::none;
    FailureCause cause = FailureCause::unknown;  // when it failed, what more is known
    CURLcode curlCode = CURLE_OK;
    long status = 0;         // the status line's code whenever one arrived, on a failure too
    std::string statusLine;  // e.g. "HTTP/1.1 200 OK", without CRLF
    std::vector<std::string> headerLines;  // the final response's header lines, without CRLF
    Bytes body;
    std::string redirectUrl;  // the absolute target of a 3xx Location, "" when none
    bool unsent = false;      // refused before anything was resolved or sent
    // The body equalled the reference its binding compared it with, so it was not kept: `body`
    // is empty.
    bool sameAsReference = false;
    bool ok() const { return failure == RequestFailure::none; }
};

// The value of the first of `lines` ("Name: value", as ExchangeResult keeps them) whose name is
// `name`, compared without case; blanks around both are trimmed. "" when none has it.
std::string headerValue(const std::vector<std::string>& lines, std::string_view name);

// Who may stop an exchange: the process-wide token always, plus up to two more sources.
struct StopSources {
    const StopToken* token = nullptr;
    const std::atomic<bool>* flag = nullptr;
    bool requested() const;
};

// One exchange to run: where to, and within which bounds.
struct ExchangeRequest {
    std::string url;
    std::string proxy;
    std::size_t uploadSize = 0;
    ExchangeLimits limits;
    std::optional<Clock::time_point> deadline;  // the whole request's, over all its hops
    std::size_t maxBodyBytes = kMaxBodyBytes;
    ReplyBudget* budget = nullptr;  // none: the process-wide one
    StopSources stop;
};

// Runs exchanges of an easy handle through a private multi handle, so that a stop request is
// seen within kStopPollMs and wakeup() can cut the wait short from any thread. The caller sets
// method, headers and body on the easy handle; run() sets the URL, the callbacks and the
// connection time-out, and applies the loopback guard to the URL. Each thread has one, kept
// for its lifetime, so the multi handle and its wake-up socket pair are made once per worker.
class CurlExchange {
    friend class ExchangeBinding;

  public:
    CurlExchange();
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // The calling thread's exchange; holders may wake it from other threads.
    static std::shared_ptr<CurlExchange> forThisThread();

    ExchangeResult run(CURL* easy, const ExchangeRequest& request);

    // Thread-safe: wakes a run() that is waiting, so that it looks at its stop sources at once.
    void wakeup();

  private:
    CURLM* multi_ = nullptr;
};

struct ExchangeContext;

// An easy handle set up for one exchange for as many runs as its holder makes, on one thread:
// the target is checked, and the URL, the callbacks and the connect limit are set, once. The
// holder sets method, headers and body on the handle, as for CurlExchange::run, which is one run
// of a binding made for it.
class ExchangeBinding {
  public:
    ExchangeBinding(CURL* easy, const ExchangeRequest& request);
    ~ExchangeBinding();
    ExchangeBinding(const ExchangeBinding&) = delete;
    ExchangeBinding& operator=(const ExchangeBinding&) = delete;

    // Runs the exchange once more through `exchange`, into `result`, whose buffers are reused.
    void run(CurlExchange& exchange, ExchangeResult& result);
    // The whole request's deadline and the body's size, for the runs that follow.
    void setDeadline(std::optional<Clock::time_point> deadline);
    void setUploadSize(std::size_t size);
    // Bytes the next runs compare the body with as it arrives, or none; they must outlive the
    // runs. A body that matches them to the end is never copied (ExchangeResult::sameAsReference).
    void setReference(const Bytes* reference);
    const ExchangeRequest& request() const;
    // Points the handle at this binding again, after exchanges of other bindings ran on it.
    void rebind();
    // Takes back the header lines of a run's result, when its holder keeps the result between
    // runs: what stays is a few small strings for the next reply, never a hostile reply's lines.
    void takeBackLines(ExchangeResult& result);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The host part of an absolute URL, "" when it does not parse.
std::string urlHost(const std::string& url);
// The scheme of an absolute URL in lower case, "" when it does not parse.
std::string urlScheme(const std::string& url);
// The port of an absolute URL, the scheme's own when it names none; "" when it does not parse.
std::string urlPort(const std::string& url);
// `url` with its host replaced by `host`; "" when it does not parse.
std::string urlWithHost(const std::string& url, const std::string& host);

}  // namespace vondrel::net
