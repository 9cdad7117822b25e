#include "CurlFloor.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "PlainDecode.h"
#include "ProcessFigures.h"
#include "control/DeviceProtocol.h"
#include "monitor/MonitorCanvas.h"
#include "monitor/RefreshWorker.h"
#include "net/FetchHeaders.h"
#include "threading/StopToken.h"
#include "threading/TimerSlack.h"

namespace vondrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// libcurl may deliver one body in several pieces, so each is appended. Returning anything but the
// full byte count would make it abort the transfer.
std::size_t intoBuffer(char* data, std::size_t size, std::size_t count, void* user) {
    auto* buffer = static_cast<std::vector<char>*>(user);
    buffer->insert(buffer->end(), data, data + size * count);
    return size * count;
}

// The live-frame request exactly as a monitor view sends it: the same request line, the same
// header lines in the same order, nothing the library would add of its own.
std::unique_ptr<curl_slist, ListFree> frameHeaders(const std::string& bareUrl) {
    // The last two lines have nothing after the colon, which tells libcurl to leave those headers
    // out.
    const std::string lines[] = {
        "Accept: */*",
        "Referer: " + bareUrl,
        "Accept-Language: zh-cn",
        std::string("User-Agent: ") + net::kFetchUserAgent,
        "Content-Type:",
        "Expect:",
    };
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
        list = curl_slist_append(list, line.c_str());
    }
    return std::unique_ptr<curl_slist, ListFree>(list);
}

struct ViewCounts {
    std::atomic<std::uint64_t> fetched{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> decoded{0};
};

void fetchLoop(const std::string& address, std::chrono::milliseconds pause, StopToken& stop,
               bool decode, ViewCounts& counts) {
    const std::string bareUrl = requestUrl(address, DeviceRequest::liveFrame);
    const std::string url = "http://" + bareUrl;
    const auto headers = frameHeaders(bareUrl);
    std::vector<char> body;
    std::vector<std::uint8_t> pixels;
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, intoBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    allowLateWakeups(refreshPauseSlack(pause));
    while (!stop.requested()) {
        body.clear();
        if (curl_easy_perform(handle) == CURLE_OK && !body.empty()) {
            counts.fetched.fetch_add(1, std::memory_order_relaxed);
            counts.bytes.fetch_add(body.size(), std::memory_order_relaxed);
            if (decode &&
                plainDecode(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                            MonitorCanvas::kWidth, MonitorCanvas::kHeight, pixels)) {
                counts.decoded.fetch_add(1, std::memory_order_relaxed);
            }
        }
        stop.waitFor(pause);
    }
}

}  // namespace

FloorFigures runCurlFloor(const std::vector<std::string>& addresses, const FloorSchedule& schedule,
                          std::chrono::seconds warmup, std::chrono::seconds measured) {
    StopToken stop;
    std::vector<ViewCounts> views(addresses.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const bool inSight = i < schedule.inSightViews;
        threads.emplace_back([&, i, inSight] {
            fetchLoop(addresses[i], inSight ? schedule.inSightPause : schedule.outOfSightPause,
                      stop, i < schedule.decodingViews, views[i]);
        });
    }
    std::this_thread::sleep_for(warmup);
    struct Counts {
        std::vector<std::uint64_t> fetched;
        std::uint64_t bytes = 0;
        std::uint64_t decoded = 0;
    };
    auto counts = [&] {
        Counts now;
        for (const ViewCounts& view : views) {
            now.fetched.push_back(view.fetched.load());
            now.bytes += view.bytes.load();
            now.decoded += view.decoded.load();
        }
        return now;
    };
    const Counts before = counts();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_for(measured);
    const auto wallAfter = Clock::now();
    const double cpuAfter = processCpuSeconds();
    const Counts after = counts();
    stop.request();
    for (std::thread& thread : threads) {
        thread.join();
    }

    FloorFigures figures;
    const double wall = std::chrono::duration<double>(wallAfter - wallBefore).count();
    std::uint64_t total = 0, inSight = 0;
    double slowest = addresses.empty() ? 0 : 1e9;
    double slowestInSight = schedule.inSightViews == 0 ? 0 : 1e9;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::uint64_t n = after.fetched[i] - before.fetched[i];
        const double rate = static_cast<double>(n) / wall;
        total += n;
        slowest = std::min(slowest, rate);
        if (i < schedule.inSightViews) {
            inSight += n;
            slowestInSight = std::min(slowestInSight, rate);
        }
    }
    const std::size_t seen = std::min(schedule.inSightViews, addresses.size());
    const std::size_t unseen = addresses.size() - seen;
    figures.seconds = wall;
    figures.fetchedPerSecond = static_cast<double>(total) / wall;
    figures.slowestViewPerSecond = slowest;
    figures.slowestInSightPerSecond = slowestInSight;
    figures.inSightPerView = seen > 0 ? static_cast<double>(inSight) / wall / seen : 0;
    figures.outOfSightPerView =
        unseen > 0 ? static_cast<double>(total - inSight) / wall / unseen : 0;
    figures.bytesPerSecond = static_cast<double>(after.bytes - before.bytes) / wall;
    figures.cpuMsPerFetched = total > 0 ? (cpuAfter - cpuBefore) * 1000.0 / total : 0;
    figures.cores = (cpuAfter - cpuBefore) / wall;
    figures.decodedPerSecond = static_cast<double>(after.decoded - before.decoded) / wall;
    return figures;
}

}  // namespace vondrel::bench
