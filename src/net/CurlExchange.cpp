#include "net/CurlExchange.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "net/AsciiText.h"
#include "net/LoopbackGuard.h"
#include "net/ReplyBudget.h"
#include "threading/StopToken.h"

namespace vondrel::net {

namespace {

// Effectively unlimited for the library's connection time-out, which treats 0 as "default".
constexpr long kUnlimitedConnectMs = 0x7fffffffL;

}  // namespace

// What the callbacks of a running exchange share with the poll loop. A binding keeps one for
// all its runs; start() makes it ready for the next.
struct ExchangeContext {
    explicit ExchangeContext(const ExchangeRequest& request)
        : maxBody(request.maxBodyBytes),
          hold(request.budget != nullptr ? *request.budget : ReplyBudget::process()) {}

    void start(ExchangeResult& out) {
        result = &out;
        hold.release();
        headerBytes = 0;
        headerLines = 0;
        announcedBody = 0;
        overCap = false;
        overCapCause = FailureCause::unknown;
        progress = TransferProgress{};
        matching = reference != nullptr;
        matched = 0;
    }

    ExchangeResult* result = nullptr;
    std::size_t maxBody;
    BudgetHold hold;  // header and body bytes, counted against the fleet-wide budget
    std::size_t headerBytes = 0;
    std::size_t headerLines = 0;
    std::size_t announcedBody = 0;  // the final response's Content-Length, 0 when not given
    bool overCap = false;
    FailureCause overCapCause = FailureCause::unknown;  // which bound it passed
    TransferProgress progress;
    // The bytes the body is compared with as it arrives, set by the binding's holder for the
    // next run; while the body matches them it is only counted, not copied.
    const Bytes* reference = nullptr;
    bool matching = false;
    std::size_t matched = 0;
    // Header line strings of an earlier reply, for the next one's lines.
    std::vector<std::string> spareLines;

    // Keeps the strings of `out`'s header lines for the next reply, a few dozen small ones at
    // most: what is kept between replies counts in no budget, and one hostile line may be
    // hundreds of KiB.
    void recycleLines(ExchangeResult& out) {
        constexpr std::size_t kMostSpare = 32;
        constexpr std::size_t kLargestSpare = 256;
        for (std::string& line : out.headerLines) {
            if (spareLines.size() < kMostSpare && line.capacity() <= kLargestSpare) {
                spareLines.push_back(std::move(line));
            }
        }
        out.headerLines.clear();
        if (out.headerLines.capacity() > kMostSpare) {
            std::vector<std::string>().swap(out.headerLines);
        }
        if (out.statusLine.capacity() > kLargestSpare) {
            std::string().swap(out.statusLine);
        }
    }
};

namespace {

int onConnected(void* data, char*, char*, int, int) {
    auto* context = static_cast<ExchangeContext*>(data);
    context->progress.connected = true;
    context->progress.connectedAt = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Keeps one header line of the reply, in a string an earlier reply left in `spare` when there is
// one, so that a view's replies do not allocate their header lines anew each time.
void noteHeaderLine(ExchangeResult& result, std::vector<std::string>& spare,
                    std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line starts a new response (an interim 1xx, say): only the last counts.
        result.statusLine.assign(line);
        result.headerLines.clear();
    } else if (line.empty()) {
        // End of one response's header block.
    } else if ((line[0] == ' ' || line[0] == '\t') && !result.headerLines.empty()) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start != std::string_view::npos) {  // a line of blanks only adds nothing
            result.headerLines.back() += ' ';
            result.headerLines.back().append(line.substr(start));
        }
    } else if (!spare.empty()) {
        result.headerLines.push_back(std::move(spare.back()));
        spare.pop_back();
        result.headerLines.back().assign(line);
    } else {
        result.headerLines.emplace_back(line);
    }
}

}  // namespace

std::string headerValue(const std::vector<std::string>& lines, std::string_view name) {
    for (const std::string& line : lines) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            equalsIgnoreCase(trim(std::string_view(line).substr(0, colon)), name)) {
            return trim(std::string_view(line).substr(colon + 1));
        }
    }
    return {};
}

namespace {

// The body size a header line announces, or `known` when the line is no Content-Length; a
// status line starts a new response and forgets what the last one announced.
std::size_t announcedLength(std::string_view line, std::size_t known) {
    constexpr std::string_view name = "Content-Length:";
    if (line.rfind("HTTP/", 0) == 0)
        return 0;
    if (!startsWithIgnoreCase(line, name))
        return known;
    const std::string digits = trim(line.substr(name.size()));
    std::size_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, value);
    return (error == std::errc() && last == end && !digits.empty()) ? value : known;
}

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* context = static_cast<ExchangeContext*>(data);
    std::size_t length = size * count;
    context->headerBytes += length;
    context->progress.received += length;
    context->progress.lastReceive = Clock::now();
    const std::size_t held = context->headerBytes + context->result->body.capacity();
    if (context->headerBytes > kMaxHeaderBytes || ++context->headerLines > kMaxHeaderLines) {
        context->overCap = true;
        context->overCapCause = FailureCause::headerBlockTooLarge;
        return 0;
    }
    if (!context->hold.growTo(held)) {
        context->overCap = true;
        context->overCapCause = FailureCause::budgetSpent;
        return 0;
    }
    noteHeaderLine(*context->result, context->spareLines, std::string_view(buffer, length));
    context->announcedBody =
        announcedLength(std::string_view(buffer, length), context->announcedBody);
    return length;
}

// The capacity the body grows to for `total` bytes: doublings, never past the cap, or at once to
// the announced length when there is one that the buffer (perhaps one reused) cannot hold.
std::size_t grownCapacity(std::size_t capacity, std::size_t total, std::size_t announced,
                          std::size_t cap) {
    constexpr std::size_t kFirstCapacity = 64 * 1024;
    std::size_t grown = announced > capacity ? announced : std::max(capacity * 2, kFirstCapacity);
    return std::max(total, std::min(grown, cap));
}

// Whether the chunk of `length` bytes at `buffer` goes on matching the reference, counted. Once
// one does not (or the announced length is another), matching ends; what matched so far is
// still to be copied into the body.
bool stillMatching(ExchangeContext& context, const char* buffer, std::size_t length) {
    if (!context.matching) {
        return false;
    }
    const Bytes& reference = *context.reference;
    if ((context.announcedBody == 0 || context.announcedBody == reference.size()) &&
        length <= reference.size() - context.matched &&
        std::memcmp(reference.data() + context.matched, buffer, length) == 0) {
        context.matched += length;
        return true;
    }
    context.matching = false;
    return false;
}

std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* data) {
    auto* context = static_cast<ExchangeContext*>(data);
    std::size_t length = size * count;
    context->progress.received += length;
    context->progress.lastReceive = Clock::now();
    Bytes& body = context->result->body;
    const std::size_t total = body.size() + context->matched + length;
    if (total > context->maxBody) {
        context->overCap = true;
        context->overCapCause = FailureCause::bodyTooLarge;
        return 0;
    }
    if (stillMatching(*context, buffer, length)) {
        return length;
    }
    if (total > body.capacity()) {
        // The body grows in steps of our own choosing, and the budget is charged for each step
        // before it is taken: what counts is the memory the heap gives the body, which after a
        // doubling is up to twice the bytes received.
        const std::size_t capacity =
            grownCapacity(body.capacity(), total, context->announcedBody, context->maxBody);
        if (!context->hold.growTo(context->headerBytes + capacity)) {
            context->overCap = true;
            context->overCapCause = FailureCause::budgetSpent;
            return 0;
        }
        body.reserve(capacity);
    }
    if (context->matched > 0) {
        // The reply has just left the reference: the part that matched comes first.
        const auto prefix = static_cast<std::ptrdiff_t>(std::exchange(context->matched, 0));
        body.insert(body.end(), context->reference->begin(), context->reference->begin() + prefix);
    }
    body.insert(body.end(), reinterpret_cast<std::uint8_t*>(buffer),
                reinterpret_cast<std::uint8_t*>(buffer) + length);
    return length;
}

// One part of `url` after the library has parsed it, with `host` put in place first when
// given; "" when the URL does not parse.
std::string urlPart(const std::string& url, CURLUPart part, const char* host = nullptr,
                    unsigned int getFlags = 0) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        (host != nullptr && curl_url_set(handle.get(), CURLUPART_HOST, host, 0) != CURLUE_OK)) {
        return {};
    }
    char* value = nullptr;
    std::string text;
    if (curl_url_get(handle.get(), part, &value, getFlags) == CURLUE_OK && value != nullptr) {
        text = value;
    }
    curl_free(value);
    return text;
}

// Empties `result` for a new exchange; the body keeps its buffer for the next reply.
void clearResult(ExchangeResult& result) {
    result.failure = RequestFailure::none;
    result.cause = FailureCause::unknown;
    result.curlCode = CURLE_OK;
    result.status = 0;
    result.statusLine.clear();
    result.headerLines.clear();
    result.body.clear();
    result.redirectUrl.clear();
    result.unsent = false;
    result.sameAsReference = false;
}

void markFailed(ExchangeResult& result, RequestFailure failure, CURLcode code = CURLE_OK) {
    clearResult(result);
    result.failure = failure;
    result.curlCode = code;
}

// Set-up, first half: whether the URL and the proxy may be used at all. Nothing is sent when
// they may not.
std::optional<RequestFailure> targetRefusal(const ExchangeRequest& request) {
    const std::string host = urlHost(request.url);
    const std::string scheme = urlScheme(request.url);
    if (host.empty() || (scheme != "http" && scheme != "https")) {
        return RequestFailure::badAddress;
    }
    if (!hostAllowed(host)) {
        return RequestFailure::unreachable;
    }
    if (!request.proxy.empty()) {
        const std::string proxyUrl = request.proxy.find("://") == std::string::npos
                                         ? "http://" + request.proxy
                                         : request.proxy;
        const std::string proxyHost = urlHost(proxyUrl);
        if (proxyHost.empty() || !hostAllowed(proxyHost)) {
            return RequestFailure::unreachable;
        }
    }
    return std::nullopt;
}

// Set-up, second half: the URL, the callbacks into `context` and the connect limit.
void attachContext(CURL* easy, const ExchangeRequest& request, ExchangeContext& context) {
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &context);
    const std::int32_t connectMs = request.limits.connectMs;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     connectMs > 0 ? static_cast<long>(connectMs) : kUnlimitedConnectMs);
}

// The context dies with run(); the handle may outlive it (an attached or cached one does).
void detachContext(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, static_cast<curl_prereq_callback>(nullptr));
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
}

// Why the library gave up on a transfer.
RequestFailure failureOfCode(CURL* easy, CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
            if (osError == ECONNREFUSED) {
                return RequestFailure::refused;
            }
            return osError == ETIMEDOUT ? RequestFailure::timedOut : RequestFailure::unreachable;
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return RequestFailure::unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return RequestFailure::timedOut;
        case CURLE_URL_MALFORMAT:
            return RequestFailure::badAddress;
        case CURLE_OUT_OF_MEMORY:
            // How the library refuses one header line past its own limit, before any callback
            // has seen the line; a reply that cannot be held is too large whatever its part.
            return RequestFailure::tooLarge;
        default:
            return RequestFailure::other;
    }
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

std::string urlPort(const std::string& url) {
    return urlPart(url, CURLUPART_PORT, nullptr, CURLU_DEFAULT_PORT);
}

std::string urlWithHost(const std::string& url, const std::string& host) {
    return urlPart(url, CURLUPART_URL, host.c_str());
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

std::shared_ptr<CurlExchange> CurlExchange::forThisThread() {
    static thread_local std::shared_ptr<CurlExchange> exchange = std::make_shared<CurlExchange>();
    return exchange;
}

void CurlExchange::wakeup() {
    if (multi_ != nullptr) {
        curl_multi_wakeup(multi_);
    }
}

namespace {

// The poll loop: drives the transfer until the library is done with it, or a stop request or a
// time-out rule ends it first. Answers the library's result code, or the reason it was cut.
std::variant<CURLcode, RequestFailure> pollUntilDone(CURLM* multi, CURL* easy,
                                                     const ExchangeRequest& request,
                                                     ExchangeContext& context) {
    ExchangeTimeouts timeouts(request.limits, request.uploadSize, request.deadline);
    while (true) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            return RequestFailure::other;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                return message->data.result;
            }
        }
        if (running == 0) {
            return RequestFailure::other;
        }
        if (request.stop.requested()) {
            return RequestFailure::stopped;
        }
        curl_off_t uploaded = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        context.progress.uploaded = static_cast<std::size_t>(std::max<curl_off_t>(uploaded, 0));
        if (timeouts.expired(Clock::now(), context.progress)) {
            return RequestFailure::timedOut;
        }
        curl_multi_poll(multi, nullptr, 0, kStopPollMs, nullptr);
    }
}

// The result of a run that the poll loop ended with `outcome`.
void finishRun(CURL* easy, const std::variant<CURLcode, RequestFailure>& outcome,
               const ExchangeContext& context, ExchangeResult& result) {
    const CURLcode code =
        std::holds_alternative<CURLcode>(outcome) ? std::get<CURLcode>(outcome) : CURLE_OK;
    // The library reads the code off the status line before any callback sees it, so a reply
    // refused midway still tells it.
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (context.overCap) {
        markFailed(result, RequestFailure::tooLarge, code);
        result.cause = context.overCapCause;
        result.status = status;
    } else if (std::holds_alternative<RequestFailure>(outcome)) {
        markFailed(result, std::get<RequestFailure>(outcome));
        result.status = status;
    } else if (code != CURLE_OK) {
        markFailed(result, failureOfCode(easy, code), code);
        if (code == CURLE_OUT_OF_MEMORY)
            result.cause = FailureCause::headerBlockTooLarge;  // see failureOfCode
        result.status = status;
    } else {
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
        char* redirect = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK &&
            redirect != nullptr) {
            result.redirectUrl = redirect;
        }
        if (context.matching && context.matched == context.reference->size()) {
            result.sameAsReference = true;
        } else if (context.matching) {
            // A reply that stopped short of the reference: its bytes are the reference's start.
            result.body.assign(
                context.reference->begin(),
                context.reference->begin() + static_cast<std::ptrdiff_t>(context.matched));
        }
    }
}

}  // namespace

// What a binding keeps for all its runs.
struct ExchangeBinding::State {
    State(CURL* handle, const ExchangeRequest& hop)
        : easy(handle), request(hop), refusal(targetRefusal(hop)), context(hop) {}
    CURL* easy;
    ExchangeRequest request;
    std::optional<RequestFailure> refusal;
    ExchangeContext context;
};

ExchangeBinding::ExchangeBinding(CURL* easy, const ExchangeRequest& request)
    : state_(std::make_unique<State>(easy, request)) {
    rebind();
}

ExchangeBinding::~ExchangeBinding() {
    if (state_->easy != nullptr && !state_->refusal) {
        detachContext(state_->easy);
    }
}

void ExchangeBinding::rebind() {
    if (state_->easy != nullptr && !state_->refusal) {
        attachContext(state_->easy, state_->request, state_->context);
    }
}

void ExchangeBinding::takeBackLines(ExchangeResult& result) {
    state_->context.recycleLines(result);
}

void ExchangeBinding::setDeadline(std::optional<Clock::time_point> deadline) {
    state_->request.deadline = deadline;
}

void ExchangeBinding::setReference(const Bytes* reference) {
    state_->context.reference = reference;
}

void ExchangeBinding::setUploadSize(std::size_t size) {
    state_->request.uploadSize = size;
}

const ExchangeRequest& ExchangeBinding::request() const {
    return state_->request;
}

void ExchangeBinding::run(CurlExchange& exchange, ExchangeResult& result) {
    State& s = *state_;
    if (exchange.multi_ == nullptr || s.easy == nullptr) {
        markFailed(result, RequestFailure::other, CURLE_FAILED_INIT);
        return;
    }
    if (s.refusal) {
        markFailed(result, *s.refusal);
        result.unsent = true;
        return;
    }
    if (s.request.stop.requested()) {
        markFailed(result, RequestFailure::stopped);
        return;
    }
    s.context.recycleLines(result);
    clearResult(result);
    s.context.start(result);
    if (curl_multi_add_handle(exchange.multi_, s.easy) != CURLM_OK) {
        // The handle could not be started (one already running elsewhere, say).
        markFailed(result, RequestFailure::other, CURLE_FAILED_INIT);
        return;
    }
    const auto outcome = pollUntilDone(exchange.multi_, s.easy, s.request, s.context);
    curl_multi_remove_handle(exchange.multi_, s.easy);
    s.context.hold.release();
    finishRun(s.easy, outcome, s.context, result);
}

ExchangeResult CurlExchange::run(CURL* easy, const ExchangeRequest& request) {
    ExchangeResult result;
    ExchangeBinding(easy, request).run(*this, result);
    return result;
}

}  // namespace vondrel::net
