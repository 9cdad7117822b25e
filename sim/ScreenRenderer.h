#pragma once

#include <cstdint>
#include <string>

#include "sim/PixelFont.h"

namespace vondrel::sim {

// What one drawn screen shows: a colour and big number that tell phones apart (both from the
// last octet), the phone's name and address, and the frame's number in its ring so that
// consecutive frames differ.
struct ScreenSpec {
    int width = 750;
    int height = 1334;
    int host = 0;
    std::string name;
    std::string ip;
    int frameIndex = 0;
    int frameCount = 1;
    // Frames that differ only in the status bar, where a clock shows the frame's number; the
    // rest of the screen is that of the first frame.
    bool statusBarOnly = false;
};

// The phone's colour: hues a golden angle apart, so neighbours never look alike.
std::uint32_t phoneColour(int host);
RgbImage renderScreen(const ScreenSpec& spec);

}  // namespace vondrel::sim
