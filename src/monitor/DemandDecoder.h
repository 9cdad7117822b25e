#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vondrel {

class ViewChannel;

// Decodes, off the UI thread, the latest fetched frame of a view that has just come into
// sight, so it shows at once instead of after its worker's next fetch. One thread per monitor
// frame; requests for the same view coalesce. Destruction stops it after the decode in hand.
class DemandDecoder {
  public:
    DemandDecoder();
    ~DemandDecoder();
    DemandDecoder(const DemandDecoder&) = delete;
    DemandDecoder& operator=(const DemandDecoder&) = delete;

    void request(const std::shared_ptr<ViewChannel>& channel);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::weak_ptr<ViewChannel>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vondrel
