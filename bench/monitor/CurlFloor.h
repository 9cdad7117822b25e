#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vondrel::bench {

// What the fleet of views costs when nothing but libcurl fetches: one thread per phone, each
// with a bare easy handle set up once, the same request (URL, headers, a fresh connection each
// time) and the same pauses as a monitor view (the first `inSightViews` views the pause of a view
// in sight, the others that of one out of sight), the body read into a buffer the thread reuses
// and then dropped. With decoding views, the first of them also decode every body with the plain
// decode, on their own threads and between the same pauses as a monitor view in sight: libcurl
// and libjpeg alone, as the product runs them, caches as cold as its own.
struct FloorFigures {
    double seconds = 0;
    double fetchedPerSecond = 0;
    double slowestViewPerSecond = 0;
    double slowestInSightPerSecond = 0;
    double inSightPerView = 0;     // frames per second per view in sight
    double outOfSightPerView = 0;  // and per view out of sight
    double bytesPerSecond = 0;     // bodies fetched
    double cpuMsPerFetched = 0;
    double cores = 0;
    double decodedPerSecond = 0;
};

struct FloorSchedule {
    std::chrono::milliseconds inSightPause{150};
    std::chrono::milliseconds outOfSightPause{1000};
    std::size_t inSightViews = 0;
    std::size_t decodingViews = 0;
};

// Runs the floor against the phones at `addresses` (device addresses) for `warmup`, then
// measures it for `measured`.
FloorFigures runCurlFloor(const std::vector<std::string>& addresses, const FloorSchedule& schedule,
                          std::chrono::seconds warmup, std::chrono::seconds measured);

}  // namespace vondrel::bench
