#include "monitor/LatestFrame.h"

#include <cstring>

namespace vondrel {

namespace {

// A buffer reused from reply to reply keeps the capacity of the largest it ever received, and
// the kept frame counts what it keeps, capacity and all. Frames of one screen differ in size by
// far less than this, so a moving screen keeps its buffers and only the first small frame after
// an outsize reply pays one copy to let the spare memory go.
void shedOutsizeCapacity(Bytes& reply) {
    constexpr std::size_t kMostSpare = 1024 * 1024;
    const std::size_t spare = reply.capacity() - reply.size();
    if (spare > kMostSpare && spare > reply.size()) {
        reply.shrink_to_fit();
    }
}

}  // namespace

LatestFrame::Offer LatestFrame::offer(Bytes& reply, Compare compare) {
    shedOutsizeCapacity(reply);
    std::unique_lock<std::mutex> guard(mutex_);
    if (compare == Compare::skipEqual && bytes_ != nullptr && bytes_->size() == reply.size()) {
        // Sizes alone tell most moving frames apart. Both frames are in memory, so one compare
        // of the bytes, which stops at the first difference, is cheaper than hashing the new
        // frame and then comparing anyway.
        std::shared_ptr<const Bytes> kept = bytes_;
        guard.unlock();  // comparing takes a while; the decoder may be claiming meanwhile
        const bool equal = std::memcmp(kept->data(), reply.data(), reply.size()) == 0;
        guard.lock();
        if (equal && bytes_ == kept) {
            return Offer::unchanged;
        }
    }
    return storeLocked(reply);
}

LatestFrame::Offer LatestFrame::storeLocked(Bytes& reply) {
    // The old frame is given up before the new one is counted, so one view never holds two.
    std::shared_ptr<Bytes> old = std::move(bytes_);
    hold_.release();
    undecodable_ = false;
    if (!hold_.growTo(reply.capacity())) {
        claimed_ = sequence_;
        return Offer::refused;
    }
    // Claims copy the pointer and give it back only under the lock, so a count of one read here
    // comes after the reads of every claim that held it, and it stays alone.
    if (old != nullptr && old.use_count() == 1) {
        old->swap(reply);
        bytes_ = std::move(old);
    } else {
        bytes_ = std::make_shared<Bytes>(std::move(reply));
        reply = Bytes();
    }
    ++sequence_;
    return Offer::stored;
}

LatestFrame::Claim::Claim(Claim&& other) noexcept
    : bytes(std::move(other.bytes)),
      sequence(other.sequence),
      undecodable(other.undecodable),
      owner_(std::exchange(other.owner_, nullptr)) {}

LatestFrame::Claim::~Claim() {
    if (owner_ != nullptr && bytes != nullptr) {
        std::lock_guard<std::mutex> guard(owner_->mutex_);
        bytes.reset();
    }
}

LatestFrame::Claim LatestFrame::claim() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bytes_ == nullptr || claimed_ == sequence_) {
        Claim none;
        none.undecodable = bytes_ != nullptr && undecodable_;
        return none;
    }
    claimed_ = sequence_;
    undecodable_ = false;
    return {*this, bytes_, sequence_};
}

void LatestFrame::markUndecodable(std::uint64_t sequence) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A frame stored (or made pending) since the claim gets a verdict of its own.
    if (bytes_ != nullptr && sequence == sequence_ && claimed_ == sequence_) {
        undecodable_ = true;
    }
}

std::shared_ptr<const Bytes> LatestFrame::kept() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
}

bool LatestFrame::pending() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_ != nullptr && claimed_ != sequence_;
}

void LatestFrame::markPending() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bytes_ != nullptr && claimed_ == sequence_) {
        // A new sequence number, so the view takes the new picture over the one it shows.
        ++sequence_;
    }
}

void LatestFrame::release() {
    std::lock_guard<std::mutex> guard(mutex_);
    bytes_.reset();
    hold_.release();
    claimed_ = sequence_;
}

std::size_t LatestFrame::heldBytes() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return hold_.bytes();
}

}  // namespace vondrel
