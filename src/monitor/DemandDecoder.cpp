/*
 * One worker thread sleeps until a view is queued, then decodes it with the mutex released, so
 * request() never waits for a decode.
 */
#include "monitor/DemandDecoder.h"

#include "monitor/ViewChannel.h"

namespace vondrel {

DemandDecoder::DemandDecoder() : thread_([this] { run(); }) {}

DemandDecoder::~DemandDecoder() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Set under the mutex, so run() cannot miss it between testing its condition and falling
        // asleep.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void DemandDecoder::request(const std::shared_ptr<ViewChannel>& channel) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& queued : queue_) {
            if (queued.lock() == channel) {
                return;
            }
        }
        queue_.push_back(channel);
    }
    wake_.notify_one();
}

void DemandDecoder::run() {
    for (;;) {
        std::shared_ptr<ViewChannel> channel;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            channel = queue_.front().lock();
            // Popped before the decode, so a request arriving during it queues the view again.
            queue_.pop_front();
        }
        if (channel == nullptr || channel->stopped() || !channel->visible.load()) {
            continue;
        }
        channel->decodeLatest();
    }
}

}  // namespace vondrel
