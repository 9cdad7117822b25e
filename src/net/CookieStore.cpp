/*
 * Keeps one cookie share for the process and reaches its contents through easy handles attached to
 * it. Enforcing the bounds lists the cookies, stamps their ages and feeds back an expired copy of
 * those to drop. Two levels of locking are at work: boundsMutex_ covers the limits and ages, and
 * inside it the library takes the per-kind mutexes through the callbacks.
 */
#include "net/CookieStore.h"

#include <ctime>
#include <memory>

#include "net/CurlExchange.h"
#include "net/EasyHandle.h"

namespace vondrel::net {

CookieStore& CookieStore::instance() {
    static CookieStore store;
    return store;
}

CookieStore::CookieStore() {
    // The library's global set-up has to come before any other use of it.
    initialiseHttp();
    share_ = curl_share_init();
    if (share_ != nullptr) {
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
}

std::mutex& CookieStore::mutexFor(void* self, curl_lock_data data) {
    auto* store = static_cast<CookieStore*>(self);
    std::size_t index = static_cast<std::size_t>(data) % store->mutexes_.size();
    return store->mutexes_[index];
}

// The access kind is ignored: a plain mutex makes readers wait for one another too.
void CookieStore::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    mutexFor(self, data).lock();
}

void CookieStore::unlock(CURL*, curl_lock_data data, void* self) {
    mutexFor(self, data).unlock();
}

EasyHandle CookieStore::storeHandle() const {
    if (share_ == nullptr) {
        return EasyHandle();
    }
    EasyHandle easy = EasyHandle::leased(EasyKind::cookieStore);
    if (easy) {
        curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_);
    }
    return easy;
}

void CookieStore::clear() {
    std::lock_guard<std::mutex> guard(boundsMutex_);
    EasyHandle easy = storeHandle();
    if (!easy) {
        return;
    }
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
    // The ages go with the cookies they describe, so numbering starts afresh.
    ages_ = CookieAges();
}

void CookieStore::setLimits(const CookieLimits& limits) {
    std::lock_guard<std::mutex> guard(boundsMutex_);
    limits_ = limits;
}

void CookieStore::enforceBounds() {
    std::lock_guard<std::mutex> guard(boundsMutex_);
    EasyHandle easy = storeHandle();
    if (!easy) {
        return;
    }
    curl_slist* listed = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &listed);
    // The caller owns the list the library returns; this frees it on leaving the function.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(listed, curl_slist_free_all);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<StoredCookie> cookies;
    for (const curl_slist* item = list.get(); item != nullptr; item = item->next) {
        if (std::optional<StoredCookie> cookie = readCookieLine(item->data, now)) {
            cookies.push_back(std::move(*cookie));
        }
    }
    // Stamping needs the full list and must precede the choice: unstamped cookies would all have
    // age 0, leaving no oldest.
    ages_.stamp(cookies);
    // The library forgets a cookie when the same one arrives already expired.
    for (std::size_t index : cookiesOverBounds(cookies, limits_)) {
        const std::string expired = expiredCookieLine(cookies[index]);
        curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, expired.c_str());
    }
}

}  // namespace vondrel::net
