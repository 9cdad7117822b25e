#pragma once

#include <atomic>
#include <cstddef>

#include "threading/CountingGate.h"

namespace vondrel {

// How many frame decodes may run at once on `cores` CPUs: one fewer, so that however many views
// decode together the UI thread always finds a CPU of its own, and at least one.
std::size_t decodePlacesFor(unsigned cores);

// The bound on frame decodes running at once. A dozen views whose frames all arrive within a
// few milliseconds would otherwise decode side by side on every CPU, and each decode, competing
// for them with the others and the UI thread, would take half as long again; in turn they cost
// what they cost alone. It also keeps, for the tests and benchmarks, the most decodes it ever
// let in at once. Thread-safe.
class DecodeGate {
  public:
    explicit DecodeGate(std::size_t places);
    DecodeGate(const DecodeGate&) = delete;
    DecodeGate& operator=(const DecodeGate&) = delete;

    // The process's: decodePlacesFor(usableCores()) places, counted at first use. Never
    // destroyed, since detached workers may still decode during exit.
    static DecodeGate& shared();

    // A place for one decode, held for as long as the pass lives.
    class Pass {
      public:
        explicit Pass(DecodeGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

      private:
        DecodeGate& gate_;
    };

    std::size_t places() const { return places_; }
    std::size_t mostInside() const { return most_.load(); }

  private:
    const std::size_t places_;
    CountingGate gate_;
    std::atomic<std::size_t> inside_{0};
    std::atomic<std::size_t> most_{0};
};

}  // namespace vondrel
