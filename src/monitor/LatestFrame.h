#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "net/Bytes.h"
#include "net/ReplyBudget.h"

namespace vondrel {

// The newest frame of one view, one at a time: the reply whose picture is on screen or is
// about to be. The refresh worker offers each reply from the buffer it receives into; the worker
// or the on-demand decoder claims it for decoding at most once. A reply with the same size and
// bytes as the kept one changes nothing (so the picture on screen stays, undecoded again) and
// stays in the worker's buffer. A new one is kept without a copy: its buffer is taken, and the
// worker gets the buffer of the frame it replaces when no decode still holds that. The kept
// buffer counts in the process-wide reply budget by the memory it holds (its capacity, which a
// reused buffer may carry well past its bytes; an outsize one is shrunk first) until it is
// replaced or released; a reply the budget cannot hold is not kept. Thread-safe.
class LatestFrame {
  public:
    enum class Offer {
        stored,     // kept, pending decode
        unchanged,  // equal to the kept frame; nothing changed
        refused,    // the reply budget is spent: nothing is kept now
    };
    // Whether a reply equal to the kept one is still stored as a new frame (a reference
    // pipeline that decodes every reply) or recognised.
    enum class Compare { skipEqual, storeAlways };

    // A frame taken for decoding, read outside the lock. It is given back under the lock when
    // the claim ends, so that the worker, which reuses a replaced frame's buffer once it finds
    // it held by no one, is ordered after every read of it. Ends before its LatestFrame does.
    class Claim {
      public:
        Claim() = default;
        Claim(Claim&& other) noexcept;
        ~Claim();

        std::shared_ptr<const Bytes> bytes;  // null: nothing to decode
        std::uint64_t sequence = 0;
        // With no bytes: the kept frame was claimed and its decode failed.
        bool undecodable = false;

      private:
        friend class LatestFrame;
        Claim(LatestFrame& owner, std::shared_ptr<const Bytes> frame, std::uint64_t number)
            : bytes(std::move(frame)), sequence(number), owner_(&owner) {}

        LatestFrame* owner_ = nullptr;
    };

    explicit LatestFrame(net::ReplyBudget& budget = net::ReplyBudget::process()) : hold_(budget) {}

    // Offers the reply in `reply`. When it is kept, `reply` is left with a buffer to receive the
    // next one into (the replaced frame's, or none); otherwise it is left as it was.
    Offer offer(Bytes& reply, Compare compare = Compare::skipEqual);
    // The kept frame if it was not claimed since it was stored (marking it claimed), else null
    // with the verdict on the kept frame's last decode.
    Claim claim();
    // The decode of the frame claimed as `sequence` failed; remembered until a frame is stored,
    // or this one is claimed again.
    void markUndecodable(std::uint64_t sequence);
    // The kept frame, claimed or not (null when none): what the next reply may be compared with
    // as it arrives. While it is held, its buffer is not handed back when a new frame replaces it.
    // Only for the thread that offers: a holder on another thread would not be ordered before
    // that buffer's reuse.
    std::shared_ptr<const Bytes> kept() const;
    bool pending() const;
    // Makes the kept frame pending again, e.g. when the canvas it was decoded for changed size.
    void markPending();
    // Frees the kept bytes and gives their budget back.
    void release();
    std::size_t heldBytes() const;

  private:
    Offer storeLocked(Bytes& reply);

    mutable std::mutex mutex_;
    std::shared_ptr<Bytes> bytes_;
    std::uint64_t sequence_ = 0;
    std::uint64_t claimed_ = 0;
    bool undecodable_ = false;
    net::BudgetHold hold_;
};

}  // namespace vondrel
