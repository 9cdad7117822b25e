#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vondrel {

// Lets at most a given number of threads through at once; the others wait for a place. Bounds
// work whose cost is large per thread (memory, processor) when many threads could start it
// together.
class CountingGate {
  public:
    explicit CountingGate(std::size_t places) : free_(places == 0 ? 1 : places) {}
    CountingGate(const CountingGate&) = delete;
    CountingGate& operator=(const CountingGate&) = delete;

    // A place, held for as long as the pass lives.
    class Pass {
      public:
        explicit Pass(CountingGate& gate) : gate_(gate) { gate_.enter(); }
        ~Pass() { gate_.leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

      private:
        CountingGate& gate_;
    };

    void enter() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return free_ > 0; });
        --free_;
    }
    // Takes a place only when one is free now.
    bool tryEnter() {
        std::lock_guard lock(mutex_);
        if (free_ == 0) {
            return false;
        }
        --free_;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t free_;
};

}  // namespace vondrel
