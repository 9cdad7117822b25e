#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "control/DeviceProtocol.h"
#include "control/RowOutcome.h"
#include "threading/Clock.h"

namespace vondrel {

class StopToken;

// How far one batch has come, as typed values for whoever shows it. `total` is the number of
// rows ticked when the batch began; `done` counts the rows whose request has ended, `failed`
// those of them that 选中失败 would tick again; `cancelled` the rows a cancel left unsent or
// stopped in flight.
struct BatchProgress {
    std::uint64_t id = 0;  // in start order, from 1
    DeviceRequest command = DeviceRequest::stopScript;
    int total = 0;
    int done = 0;
    int failed = 0;
    int cancelled = 0;
    bool finished = false;
    bool wasCancelled = false;   // the batch ended by a cancel
    std::int64_t elapsedMs = 0;  // start to now, or to the end when finished
};

class BatchBoard;

// One running batch's entry on its board: the driver counts its rows through it and obeys its
// cancel token. Thread-safe; the entry ends (finish) once, when the driver has drained.
class BatchRun {
  public:
    const std::shared_ptr<StopToken>& cancelToken() const { return cancel_; }
    void setTotal(int total);
    void rowEnded(RowOutcome outcome);
    void rowsCancelled(int count);
    void finish();

  private:
    friend class BatchBoard;
    BatchRun(BatchBoard& board, std::uint64_t id);
    BatchBoard& board_;
    const std::uint64_t id_;
    std::shared_ptr<StopToken> cancel_;
};

// The batches of one window: those running, and the last one that ended, which stays to be
// read until the next batch begins. Every call is safe from any thread; the listener is called
// on the changing thread after each change (with no lock of the board held) and must only
// queue work for its own thread.
class BatchBoard {
  public:
    explicit BatchBoard(Clock& clock = Clock::system());
    BatchBoard(const BatchBoard&) = delete;
    BatchBoard& operator=(const BatchBoard&) = delete;

    void setListener(std::function<void()> listener);

    // A batch of `command` is about to post its rows. The board must outlive the run.
    std::shared_ptr<BatchRun> begin(DeviceRequest command);

    // The running batches in start order.
    std::vector<BatchProgress> running() const;
    // The last batch that ended, while no batch began after it ended.
    std::optional<BatchProgress> lastEnded() const;
    // Asks every running batch to end: nothing more is posted, requests in flight stop.
    void cancelAll();

  private:
    friend class BatchRun;
    struct Entry {
        BatchProgress progress;
        Clock::TimePoint started;
        std::shared_ptr<StopToken> cancel;
    };
    template <typename Change>
    void change(std::uint64_t id, Change&& apply);
    BatchProgress withElapsed(const Entry& entry) const;

    Clock& clock_;
    mutable std::mutex mutex_;
    std::function<void()> listener_;
    std::vector<Entry> running_;
    std::optional<BatchProgress> lastEnded_;
    std::uint64_t nextId_ = 1;
};

}  // namespace vondrel
