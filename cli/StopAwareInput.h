#pragma once

#include <array>
#include <streambuf>

namespace vondrel {

// A read-only stream buffer over a file descriptor that ends, as at the end of its input, once
// the process-wide stop is requested: a target list trickling in from a pipe that stays open
// never holds a stopped run. The descriptor stays the caller's.
class StopAwareInput : public std::streambuf {
  public:
    explicit StopAwareInput(int fd) : fd_(fd) {}

  protected:
    int_type underflow() override;

  private:
    int fd_;
    std::array<char, 64 * 1024> buffer_{};
};

}  // namespace vondrel
