#pragma once

#include <array>
#include <streambuf>

#include "control/StopAwareFile.h"

namespace vondrel {

// A read-only stream buffer over a StopAwareFile that ends, as at the end of its input, once
// the process-wide stop is requested: a target list trickling in from a pipe that stays open,
// or a FIFO nobody writes to, never holds a stopped run.
class StopAwareInput : public std::streambuf {
  public:
    explicit StopAwareInput(StopAwareFile file) : file_(std::move(file)) {}

  protected:
    int_type underflow() override;

  private:
    StopAwareFile file_;
    std::array<char, 64 * 1024> buffer_{};
};

}  // namespace vondrel
