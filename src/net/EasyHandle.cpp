#include "net/EasyHandle.h"

#include <array>
#include <utility>

#include "net/CurlExchange.h"
#include "net/SocketGuard.h"

namespace vondrel::net {

namespace {

// Handles kept per thread and kind; more than this at once only happens when one thread holds
// several request objects, and those extra handles are simply freed.
constexpr std::size_t kCachedPerKind = 2;

// This thread's idle handles, freed when the thread ends.
class ThreadEasyCache {
  public:
    ~ThreadEasyCache() {
        for (auto& handles : idle_) {
            for (CURL* easy : handles) {
                curl_easy_cleanup(easy);
            }
        }
    }
    CURL* take(EasyKind kind) {
        auto& handles = idle_[index(kind)];
        if (handles.empty()) {
            initialiseHttp();
            return curl_easy_init();
        }
        CURL* easy = handles.back();
        handles.pop_back();
        return easy;
    }
    void give(EasyKind kind, CURL* easy) {
        auto& handles = idle_[index(kind)];
        if (handles.size() >= kCachedPerKind) {
            curl_easy_cleanup(easy);
            return;
        }
        // Every option goes back to its default, so no pointer into a finished request's
        // memory survives and the next request starts from the same state as a new handle.
        curl_easy_reset(easy);
        handles.push_back(easy);
    }

  private:
    static std::size_t index(EasyKind kind) { return kind == EasyKind::plain ? 0 : 1; }
    std::array<std::vector<CURL*>, 2> idle_;
};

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
}

EasyHandle::~EasyHandle() {
    release();
}

EasyHandle::EasyHandle(EasyHandle&& other) noexcept
    : easy_(std::exchange(other.easy_, nullptr)),
      leased_(other.leased_),
      kind_(other.kind_),
      headers_(std::move(other.headers_)) {}

EasyHandle& EasyHandle::operator=(EasyHandle&& other) noexcept {
    if (this != &other) {
        release();
        easy_ = std::exchange(other.easy_, nullptr);
        leased_ = other.leased_;
        kind_ = other.kind_;
        headers_ = std::move(other.headers_);
    }
    return *this;
}

EasyHandle EasyHandle::leased(EasyKind kind) {
    CURL* easy = threadCache().take(kind);
    if (easy != nullptr) {
        applyBaseOptions(easy);
    }
    return EasyHandle(easy, true, kind);
}

EasyHandle EasyHandle::attached(CURL* easy) {
    if (easy != nullptr) {
        applyBaseOptions(easy);
    }
    return EasyHandle(easy, false, EasyKind::plain);
}

void EasyHandle::setHeaderLines(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        list = curl_slist_append(list, line.c_str());
    }
    std::unique_ptr<curl_slist, ListFree> fresh(list);
    if (easy_ != nullptr) {
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, fresh.get());
    }
    headers_ = std::move(fresh);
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
        threadCache().give(kind_, easy_);
    }
    easy_ = nullptr;
    leased_ = false;
}

}  // namespace vondrel::net
