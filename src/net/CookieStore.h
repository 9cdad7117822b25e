#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "net/CookieBounds.h"
#include "net/EasyHandle.h"

namespace vondrel::net {

// The process-wide cookie store of the one-call fetch: one share handle whose cookie data
// every fetch that gives no cookies of its own reads and fills, locked per data kind. Kept
// within its limits: a fetch whose reply set cookies asks for the bounds to be enforced.
class CookieStore {
  public:
    static CookieStore& instance();

    CURLSH* share() const { return share_; }
    // Forgets every stored cookie.
    void clear();
    // Drops what lies past the limits, oldest first.
    void enforceBounds();
    void setLimits(const CookieLimits& limits);

  private:
    CookieStore();
    // A handle on the store, for listing and changing what it holds.
    EasyHandle storeHandle() const;
    static std::mutex& mutexFor(void* self, curl_lock_data data);
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
    std::mutex boundsMutex_;  // one enforcement at a time; guards the two below
    CookieLimits limits_;
    CookieAges ages_;
};

}  // namespace vondrel::net
