#include "monitor/LatestFrame.h"

#include <cstring>

#include "monitor/FrameDigest.h"

namespace vondrel {

LatestFrame::Offer LatestFrame::offer(std::shared_ptr<const Bytes> bytes, Compare compare) {
    if (bytes == nullptr) {
        return Offer::refused;
    }
    std::unique_lock<std::mutex> guard(mutex_);
    if (compare == Compare::skipEqual && bytes_ != nullptr && bytes_->size() == bytes->size()) {
        // Sizes alone tell most moving frames apart; only a frame of the kept one's size is
        // hashed, and only when the digests agree are the bytes compared. The kept frame's
        // digest is made the first time it is needed and kept with it.
        std::shared_ptr<const Bytes> kept = bytes_;
        const bool keptDigestKnown = digestKnown_;
        std::uint64_t keptDigest = digest_;
        guard.unlock();  // hashing takes a while; the decoder may be claiming meanwhile
        if (!keptDigestKnown) {
            keptDigest = frameDigest(kept->data(), kept->size());
        }
        const std::uint64_t digest = frameDigest(bytes->data(), bytes->size());
        const bool equal =
            digest == keptDigest && std::memcmp(kept->data(), bytes->data(), bytes->size()) == 0;
        guard.lock();
        if (bytes_ == kept) {
            digest_ = keptDigest;
            digestKnown_ = true;
            if (equal) {
                return Offer::unchanged;
            }
        }
        return storeLocked(std::move(bytes), digest, true);
    }
    return storeLocked(std::move(bytes), 0, false);
}

LatestFrame::Offer LatestFrame::storeLocked(std::shared_ptr<const Bytes> bytes,
                                            std::uint64_t digest, bool digestKnown) {
    // The old frame is given up before the new one is counted, so one view never holds two.
    bytes_.reset();
    hold_.release();
    if (!hold_.growTo(bytes->size())) {
        claimed_ = sequence_;
        digestKnown_ = false;
        return Offer::refused;
    }
    bytes_ = std::move(bytes);
    digest_ = digest;
    digestKnown_ = digestKnown;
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
