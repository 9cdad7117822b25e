#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/ScreenRenderer.h"

namespace vondrel::sim {

// One phone's screen: a ring of JPEG frames encoded once, so that serving a frame costs no
// encoding, and PNG screenshots encoded on demand (they are rare). The ring is filled on first
// use or by prepare(), whichever comes first; any thread may call either.
class FrameRing {
  public:
    FrameRing(ScreenSpec spec, int frameCount, int quality);

    void prepare();
    // The frame for the `counter`-th snapshot request: the ring is walked in order.
    std::shared_ptr<const std::string> jpeg(std::uint64_t counter);
    std::string png(std::uint64_t counter) const;
    int frameCount() const { return frameCount_; }

  private:
    ScreenSpec specFor(std::uint64_t counter) const;

    ScreenSpec spec_;
    int frameCount_;
    int quality_;
    std::once_flag once_;
    std::vector<std::shared_ptr<const std::string>> frames_;
};

}  // namespace vondrel::sim
