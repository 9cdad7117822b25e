#include "net/EasyHandle.h"

#include <array>
#include <atomic>
#include <utility>

#include "net/CurlExchange.h"
#include "net/SocketGuard.h"

namespace vondrel::net {

namespace {

constexpr long kReceiveBufferBytes = 128L * 1024;

// Handles kept per thread and kind; more than this at once only happens when one thread holds
// several request objects, and those extra handles are simply freed.
constexpr std::size_t kCachedPerKind = 2;

// Set once this thread's cache is gone: a holder that outlives it (one owned by a static
// object, say) frees its handle itself. Constant-initialised, so it outlives the cache.
thread_local bool cacheGone = false;

// This thread's idle handles, freed when the thread ends.
class ThreadEasyCache {
  public:
    ~ThreadEasyCache() {
        cacheGone = true;
        for (auto& handles : idle_) {
            for (const Idle& idle : handles) {
                curl_easy_cleanup(idle.easy);
            }
        }
    }
    // An idle handle of `kind`, or a new one; `cookieEngine` tells whether it has the engine.
    CURL* take(EasyKind kind, bool& cookieEngine) {
        auto& handles = idle_[index(kind)];
        if (handles.empty()) {
            initialiseHttp();
            cookieEngine = false;
            return curl_easy_init();
        }
        const Idle idle = handles.back();
        handles.pop_back();
        cookieEngine = idle.cookieEngine;
        return idle.easy;
    }
    void give(EasyKind kind, CURL* easy, bool cookieEngine) {
        auto& handles = idle_[index(kind)];
        if (handles.size() >= kCachedPerKind) {
            curl_easy_cleanup(easy);
            return;
        }
        // Every option goes back to its default, so no pointer into a finished request's
        // memory survives and the next request starts from the same state as a new handle.
        curl_easy_reset(easy);
        handles.push_back(Idle{easy, cookieEngine});
    }

  private:
    struct Idle {
        CURL* easy;
        bool cookieEngine;
    };
    static std::size_t index(EasyKind kind) { return kind == EasyKind::plain ? 0 : 1; }
    std::array<std::vector<Idle>, 2> idle_;
};

std::atomic<TransferTrace> transferTrace{nullptr};

int onDebug(CURL*, curl_infotype type, char* text, std::size_t size, void*) {
    const TransferTrace trace = transferTrace.load(std::memory_order_acquire);
    if (trace != nullptr && type == CURLINFO_TEXT) {
        trace(std::string_view(text, size));
    }
    return 0;
}

ThreadEasyCache& threadCache() {
    static thread_local ThreadEasyCache cache;
    return cache;
}

}  // namespace

void applyBaseOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, static_cast<char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, guardedOpenSocket);
    // A live frame is about 100 KB. In the library's default 16 KB buffer, one frame takes six
    // reads and six more polls, each followed by a pass through its transfer loop. The buffer is
    // allocated for each transfer, so it stays under the size the heap maps on its own.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    // Every address is an IP literal, yet the library keeps an entry for each in its cache for
    // a minute and walks the whole cache on every request: a thread that reached a rack of
    // phones paid for all of them each time. Nothing is cached now, and nothing is lost.
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    if (transferTrace.load(std::memory_order_acquire) != nullptr) {
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    }
}

void setTransferTrace(TransferTrace trace) {
    transferTrace.store(trace, std::memory_order_release);
}

EasyHandle::~EasyHandle() {
    release();
}

EasyHandle::EasyHandle(EasyHandle&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)),
      leased_(other.leased_),
      kind_(other.kind_),
      cookieEngine_(other.cookieEngine_),
      headers_(std::move(other.headers_)) {}

EasyHandle& EasyHandle::operator=(EasyHandle&& other) noexcept {
    if (this != &other) {
        release();
        easy_ = std::exchange(other.easy_, nullptr);
        leased_ = other.leased_;
        kind_ = other.kind_;
        cookieEngine_ = other.cookieEngine_;
        headers_ = std::move(other.headers_);
    }
    return *this;
}

EasyHandle EasyHandle::leased(EasyKind kind) {
    bool cookieEngine = false;
    CURL* easy = cacheGone ? curl_easy_init() : threadCache().take(kind, cookieEngine);
    if (easy != nullptr) {
        applyBaseOptions(easy);
    }
    return EasyHandle(easy, true, kind, cookieEngine);
}

EasyHandle EasyHandle::attached(CURL* easy) {
    if (easy != nullptr) {
        applyBaseOptions(easy);
    }
    return EasyHandle(easy, false, EasyKind::plain, false);
}

bool buildHeaderList(const std::vector<std::string>& lines, curl_slist*& list,
                     HeaderListAppend append, HeaderListFree freeAll) {
    list = nullptr;
    for (const std::string& line : lines) {
        // A failed append answers null and leaves the list as it was, still ours to free.
        curl_slist* longer = append(list, line.c_str());
        if (longer == nullptr) {
            freeAll(list);
            list = nullptr;
            return false;
        }
        list = longer;
    }
    return true;
}

bool EasyHandle::setHeaderLines(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    const bool built = buildHeaderList(lines, list);
    std::unique_ptr<curl_slist, ListFree> fresh(list);
    if (easy_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, fresh.get());
    }
    headers_ = std::move(fresh);
    return built;
}

void EasyHandle::clearHeaderLines() {
    if (easy_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    }
    headers_.reset();
}

void EasyHandle::release() {
    clearHeaderLines();
    if (easy_ != nullptr && leased_) {
        if (cacheGone) {
            curl_easy_cleanup(easy_);
        } else {
            threadCache().give(kind_, easy_, cookieEngine_);
        }
    }
    easy_ = nullptr;
    leased_ = false;
    cookieEngine_ = false;
}

}  // namespace vondrel::net
