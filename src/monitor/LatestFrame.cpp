#include "monitor/LatestFrame.h"

#include <cstring>

namespace vondrel {

LatestFrame::Offer LatestFrame::offer(std::shared_ptr<const Bytes> bytes, Compare compare) {
    if (bytes == nullptr) {
        return Offer::refused;
    }
    std::unique_lock<std::mutex> guard(mutex_);
    if (compare == Compare::skipEqual && bytes_ != nullptr && bytes_->size() == bytes->size()) {
        // Sizes alone tell most moving frames apart. Both frames are in memory, so one compare
        // of the bytes, which stops at the first difference, is cheaper than hashing the new
        // frame and then comparing anyway.
        std::shared_ptr<const Bytes> kept = bytes_;
        guard.unlock();  // comparing takes a while; the decoder may be claiming meanwhile
        const bool equal = std::memcmp(kept->data(), bytes->data(), bytes->size()) == 0;
        guard.lock();
        if (equal && bytes_ == kept) {
            return Offer::unchanged;
        }
    }
    return storeLocked(std::move(bytes));
}

LatestFrame::Offer LatestFrame::storeLocked(std::shared_ptr<const Bytes> bytes) {
    // The old frame is given up before the new one is counted, so one view never holds two.
    bytes_.reset();
    hold_.release();
    if (!hold_.growTo(bytes->size())) {
        claimed_ = sequence_;
        return Offer::refused;
    }
    bytes_ = std::move(bytes);
    ++sequence_;
    return Offer::stored;
}

LatestFrame::Claim LatestFrame::claim() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (bytes_ == nullptr || claimed_ == sequence_) {
        return {};
    }
    claimed_ = sequence_;
    return {bytes_, sequence_};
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
