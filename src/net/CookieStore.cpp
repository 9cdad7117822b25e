#include "net/CookieStore.h"

#include "net/CurlExchange.h"
#include "net/EasyHandle.h"

namespace vondrel::net {

CookieStore& CookieStore::instance() {
    static CookieStore store;
    return store;
}

CookieStore::CookieStore() {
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

void CookieStore::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    mutexFor(self, data).lock();
}

void CookieStore::unlock(CURL*, curl_lock_data data, void* self) {
    mutexFor(self, data).unlock();
}

void CookieStore::clear() {
    if (share_ == nullptr) {
        return;
    }
    EasyHandle easy = EasyHandle::leased(EasyKind::cookieStore);
    if (!easy) {
        return;
    }
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, share_);
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace vondrel::net
