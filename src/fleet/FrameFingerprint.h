#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vondrel {

// A small grey picture of a phone's screen below its status bar, enough to tell whether the
// screen changed and cheap to make and keep: the JPEG is decoded at 1/8 scale straight from its
// DCT coefficients (no full-size pixels ever exist), to grey levels, the top strip (where a
// clock, signal and battery change on their own) is left out, and what remains is kept at
// 1/16 of the screen's size (about 3.7 KB for 750 x 1334).
struct FrameFingerprint {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey;  // width x height, row-major
};

// What counts as a change. The picture is cut into a grid of tiles; the screen changed when
// the mean grey difference of any tile passes `tileThreshold` (out of 255), so one small thing
// that really changed (a counter, a spinner) is seen while a blinking cursor, a few pixels of
// one tile, or the noise of a re-encoded frame is not.
struct FingerprintCompare {
    double statusBarShare = 1.0 / 16;  // the top share of the screen left out
    int tileColumns = 16;
    int tileRows = 16;
    double tileThreshold = 8.0;
};

// Nothing for bytes that are not a JPEG this can read (refused past 8192 pixels a side, as
// the monitor's decoder does). Thread-safe.
std::optional<FrameFingerprint> fingerprintJpeg(const std::uint8_t* data, std::size_t size,
                                                const FingerprintCompare& compare = {});

// The largest mean grey difference of any tile between two fingerprints; 255 when their sizes
// differ (another screen mode is a change).
double largestTileDifference(const FrameFingerprint& a, const FrameFingerprint& b,
                             const FingerprintCompare& compare = {});

bool screenChanged(const FrameFingerprint& before, const FrameFingerprint& after,
                   const FingerprintCompare& compare = {});

}  // namespace vondrel
