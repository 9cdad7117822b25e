#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace vondrel::net {

// The process-wide cookie store of the one-call fetch: one share handle whose cookie data
// every fetch that gives no cookies of its own reads and fills, locked per data kind.
class CookieStore {
  public:
    static CookieStore& instance();

    CURLSH* share() const { return share_; }
    // Forgets every stored cookie.
    void clear();

  private:
    CookieStore();
    static std::mutex& mutexFor(void* self, curl_lock_data data);
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

}  // namespace vondrel::net
