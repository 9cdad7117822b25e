#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vondrel::net {

// Which cache a leased handle comes from. Handles that have been attached to the process-wide
// cookie store stay with it: the library keeps a handle's share across a reset, so such a
// handle must never serve a request that is to carry no stored cookies.
enum class EasyKind { plain, cookieStore };

// Owns one libcurl easy handle and the header list it points at, for as long as this lives.
// A leased handle comes from the calling thread's cache and goes back to it, reset, when the
// holder dies, so a worker pays the library's set-up once rather than per request. An
// attached handle belongs to the caller and is only borrowed. Move-only; one thread at a time.
class EasyHandle {
  public:
    EasyHandle() = default;
    ~EasyHandle();
    EasyHandle(EasyHandle&& other) noexcept;
    EasyHandle& operator=(EasyHandle&& other) noexcept;
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    // A handle from this thread's cache (or a new one), carrying our base options.
    static EasyHandle leased(EasyKind kind = EasyKind::plain);
    // Borrows the caller's handle and gives it our base options; the caller keeps ownership.
    static EasyHandle attached(CURL* easy);

    CURL* get() const { return easy_; }
    explicit operator bool() const { return easy_ != nullptr; }

    // Points the handle at a new header list built from `lines` (in order); the list it
    // pointed at before is freed only after the handle no longer refers to it. False, the
    // handle then pointing at no list, when the list could not be built.
    bool setHeaderLines(const std::vector<std::string>& lines);
    void clearHeaderLines();

    // Whether the library's cookie engine is on for this handle. It stays on across a reset,
    // and switching it on again leaks the library's file list, so it is switched on once.
    bool cookieEngineOn() const { return cookieEngine_; }
    void noteCookieEngineOn() { cookieEngine_ = true; }

    // Gives the handle back (to the cache, or to its owner) and leaves this holder empty.
    void release();

  private:
    struct ListFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    EasyHandle(CURL* easy, bool leased, EasyKind kind, bool cookieEngine)
        : easy_(easy), leased_(leased), kind_(kind), cookieEngine_(cookieEngine) {}

    CURL* easy_ = nullptr;
    bool leased_ = false;
    EasyKind kind_ = EasyKind::plain;
    bool cookieEngine_ = false;
    std::unique_ptr<curl_slist, ListFree> headers_;
};

// How a header list grows by one line and is freed: the library's own, or stand-ins for tests.
using HeaderListAppend = curl_slist* (*)(curl_slist*, const char*);
using HeaderListFree = void (*)(curl_slist*);

// Builds the library's list of `lines` in order into `list` (null for none). False, with `list`
// null and nothing of it left allocated, when an append fails.
bool buildHeaderList(const std::vector<std::string>& lines, curl_slist*& list,
                     HeaderListAppend append = curl_slist_append,
                     HeaderListFree freeAll = curl_slist_free_all);

// Options every easy handle of ours carries: no signals, HTTP/1.1, http and https only, no
// proxy from the environment, no content decoding by the library, no automatic redirects, a
// fresh connection for every request that is closed after it, no name cache, and the
// socket-level guard.
void applyBaseOptions(CURL* easy);

// Test seam: handles set up after this call tell `trace` the library's own account of their
// transfers (resolving, connecting, closing), line by line, on whichever thread runs them;
// nullptr turns it off for handles set up afterwards.
using TransferTrace = void (*)(std::string_view line);
void setTransferTrace(TransferTrace trace);

}  // namespace vondrel::net
