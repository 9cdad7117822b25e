#include "net/WebFetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "net/AsciiText.h"
#include "net/CookieText.h"
#include "net/CurlExchange.h"
#include "net/FetchHeaders.h"
#include "net/FetchUrlParts.h"
#include "net/HttpRequestObject.h"
#include "net/LoopbackGuard.h"
#include "threading/StopToken.h"

namespace vondrel {

namespace {

constexpr std::array<const char*, 8> kVerbs = {"GET",     "POST",   "HEAD",  "PUT",
                                               "OPTIONS", "DELETE", "TRACE", "CONNECT"};
// The raw reply header text must fit this buffer, terminator included, or it counts as absent.
constexpr std::size_t kReturnedHeaderBuffer = 5000;

// The process-wide cookie store: one share handle whose cookie data every fetch without
// cookies of its own uses, locked per data kind.
class CookieStore {
  public:
    static CookieStore& instance() {
        static CookieStore store;
        return store;
    }
    CURLSH* share() const { return share_; }

  private:
    CookieStore() {
        net::initialiseHttp();
        share_ = curl_share_init();
        if (share_ != nullptr) {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock);
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock);
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
    static std::mutex& mutexFor(void* self, curl_lock_data data) {
        auto* store = static_cast<CookieStore*>(self);
        std::size_t index = static_cast<std::size_t>(data) % store->mutexes_.size();
        return store->mutexes_[index];
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        mutexFor(self, data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { mutexFor(self, data).unlock(); }

    CURLSH* share_ = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

bool validHost(const std::string& host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

// The request target as it goes on the request line: blanks escaped, control characters
// refused (they would end the line early).
std::optional<std::string> requestTarget(const std::string& path) {
    std::string out;
    for (char c : path) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            return std::nullopt;
        }
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// The caller's header text as library header lines, in order.
struct WireHeaders {
    std::vector<std::string> lines;
    bool hasUserAgent = false;
    bool hasAccept = false;
    bool hasContentType = false;
    bool hasExpect = false;
};

WireHeaders wireHeaders(const std::string& headers) {
    WireHeaders wire;
    std::string text = headers;
    std::replace(text.begin(), text.end(), '\r', '\n');
    for (const std::string& raw : net::splitAll(text, "\n")) {
        std::size_t colon = raw.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = net::trim(std::string_view(raw).substr(0, colon));
        std::string value = net::trim(std::string_view(raw).substr(colon + 1));
        bool validName = !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
            auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7f;
        });
        if (!validName) {
            continue;
        }
        wire.hasUserAgent |= net::equalsIgnoreCase(name, "User-Agent");
        wire.hasAccept |= net::equalsIgnoreCase(name, "Accept");
        wire.hasContentType |= net::equalsIgnoreCase(name, "Content-Type");
        wire.hasExpect |= net::equalsIgnoreCase(name, "Expect");
        wire.lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    return wire;
}

std::string rawHeaderText(const net::ExchangeResult& result) {
    std::string text = result.statusLine + "\r\n";
    for (const std::string& line : result.headerLines) {
        text += line;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

void configureMethod(CURL* easy, const std::string& verb, const Bytes* body) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    static const char kNoBody[] = "";
    if (verb == "GET") {
        return;
    }
    if (verb == "HEAD") {
        // A HEAD reply has no body to wait for; the library knows that only in this mode.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    std::size_t size = body != nullptr ? body->size() : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     size > 0 ? reinterpret_cast<const char*>(body->data()) : kNoBody);
    if (verb != "POST") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
}

}  // namespace

void clearWebFetchCookies() {
    CURLSH* share = CookieStore::instance().share();
    CURL* easy = curl_easy_init();
    if (share == nullptr || easy == nullptr) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

Bytes webFetch(const std::string& url, std::shared_ptr<StopToken> stop) {
    WebFetchParams params;
    params.url = url;
    params.stop = std::move(stop);
    return webFetch(params);
}

Bytes webFetch(WebFetchParams& params) {
    net::initialiseHttp();
    const std::string& url = params.url;

    std::string headers = params.headers.value_or(std::string());
    if (params.normaliseHeaders) {
        headers = net::normaliseHeaderNames(headers);
        if (params.headers) {
            params.headers = headers;
        }
    }
    int method = params.method.value_or(0);
    if (method < 0 || method > 7) {
        method = 0;
    }
    const std::string verb = kVerbs[static_cast<std::size_t>(method)];
    const bool secure = net::startsWithIgnoreCase(url, "https://");
    const std::string agent = net::chooseAgent(headers);
    const bool cookiesGiven = params.cookies && !params.cookies->empty();

    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        return {};
    }
    struct EasyCleanup {
        CURL* easy;
        ~EasyCleanup() { curl_easy_cleanup(easy); }
    } cleanup{easy};
    net::applyBaseOptions(easy);
    std::string proxy = params.proxy.value_or(std::string());
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());

    net::FetchUrlParts parts = net::fetchUrlParts(url);
    if (!validHost(parts.host) || parts.port < 1 || parts.port > 65535 ||
        !net::hostAllowed(parts.host)) {
        return {};
    }
    std::optional<std::string> target = requestTarget(parts.path);
    if (!target) {
        return {};
    }

    if (params.completeHeaders) {
        headers = net::completeHeaders(headers, url, method == 1);
    }
    if (cookiesGiven) {
        headers = net::appendCookies(headers, *params.cookies);
    }
    if (params.headers) {
        params.headers = headers;
    }

    const Bytes* body = nullptr;
    if (method != 0) {
        if (!params.postBytes || params.postBytes->empty()) {
            params.postBytes = toBytes(params.postText.value_or(std::string()));
        }
        body = &*params.postBytes;
    }

    WireHeaders wire = wireHeaders(headers);
    curl_slist* list = nullptr;
    for (const std::string& line : wire.lines) {
        list = curl_slist_append(list, line.c_str());
    }
    if (!wire.hasUserAgent) {
        list = curl_slist_append(list, ("User-Agent: " + agent).c_str());
    }
    if (!wire.hasAccept) {
        list = curl_slist_append(list, "Accept:");
    }
    if (!wire.hasContentType) {
        list = curl_slist_append(list, "Content-Type:");
    }
    if (!wire.hasExpect) {
        list = curl_slist_append(list, "Expect:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    if (!cookiesGiven && CookieStore::instance().share() != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, CookieStore::instance().share());
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }

    std::string current = std::string(secure ? "https://" : "http://") + parts.host + ":" +
                          std::to_string(parts.port) + "/";
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target->c_str());

    net::CurlExchange exchange;
    net::StopSources stop{params.stop.get(), nullptr};
    net::ExchangeLimits limits;
    std::string currentVerb = verb;
    const Bytes* currentBody = body;
    std::optional<net::ExchangeResult> reply;
    for (int hop = 0; hop <= net::kMaxRedirects; ++hop) {
        configureMethod(easy, currentVerb, currentBody);
        net::ExchangeResult result =
            exchange.run(easy, current, proxy, currentBody ? currentBody->size() : 0, limits, stop);
        if (!result.ok()) {
            break;
        }
        if (!params.noRedirect) {
            net::RedirectStep step = net::nextRedirect(result, current, currentVerb, true);
            if (step.follow) {
                current = step.url;
                curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, static_cast<char*>(nullptr));
                if (step.switchToGet) {
                    currentVerb = "GET";
                    currentBody = nullptr;
                }
                continue;
            }
        }
        reply = std::move(result);
        break;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(list);

    if (!reply) {
        // Nothing came back: no body, no header text, no cookies; the caller's cookies stay.
        params.returnedHeaders.clear();
        params.returnedCookies.clear();
        return {};
    }
    std::string raw = rawHeaderText(*reply);
    params.returnedHeaders = raw.size() < kReturnedHeaderBuffer ? raw : std::string();
    params.returnedCookies = net::fetchReplyCookies(params.returnedHeaders);
    if (params.mergeCookies && cookiesGiven) {
        std::string merged = net::fetchMergeCookies(*params.cookies, params.returnedCookies);
        params.returnedCookies = merged;
        params.cookies = merged;
    }
    return std::move(reply->body);
}

}  // namespace vondrel
