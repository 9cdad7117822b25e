#include "control/BatchBoard.h"

#include <algorithm>
#include <chrono>

#include "threading/StopToken.h"

namespace vondrel {

BatchRun::BatchRun(BatchBoard& board, std::uint64_t id)
    : board_(board), id_(id), cancel_(std::make_shared<StopToken>()) {}

void BatchRun::setTotal(int total) {
    board_.change(id_, [total](BatchProgress& progress) { progress.total = total; });
}

void BatchRun::rowEnded(RowOutcome outcome) {
    board_.change(id_, [outcome](BatchProgress& progress) {
        if (outcome == RowOutcome::cancelled) {
            ++progress.cancelled;
            return;
        }
        ++progress.done;
        if (needsRetry(outcome))
            ++progress.failed;
    });
}

void BatchRun::rowsCancelled(int count) {
    board_.change(id_, [count](BatchProgress& progress) { progress.cancelled += count; });
}

void BatchRun::finish() {
    board_.change(id_, [this](BatchProgress& progress) {
        progress.finished = true;
        progress.wasCancelled = cancel_->requested();
    });
}

BatchBoard::BatchBoard(Clock& clock) : clock_(clock) {}

void BatchBoard::setListener(std::function<void()> listener) {
    std::lock_guard guard(mutex_);
    listener_ = std::move(listener);
}

std::shared_ptr<BatchRun> BatchBoard::begin(DeviceRequest command) {
    std::shared_ptr<BatchRun> run;
    std::function<void()> listener;
    {
        std::lock_guard guard(mutex_);
        const std::uint64_t id = nextId_++;
        run.reset(new BatchRun(*this, id));
        Entry entry;
        entry.progress.id = id;
        entry.progress.command = command;
        entry.started = clock_.now();
        entry.cancel = run->cancelToken();
        running_.push_back(std::move(entry));
        // A new batch takes the line: the old end is not news any more.
        lastEnded_.reset();
        listener = listener_;
    }
    if (listener)
        listener();
    return run;
}

template <typename Change>
void BatchBoard::change(std::uint64_t id, Change&& apply) {
    std::function<void()> listener;
    {
        std::lock_guard guard(mutex_);
        const auto found = std::find_if(running_.begin(), running_.end(),
                                        [id](const Entry& e) { return e.progress.id == id; });
        if (found == running_.end())
            return;
        apply(found->progress);
        if (found->progress.finished) {
            lastEnded_ = withElapsed(*found);
            running_.erase(found);
        }
        listener = listener_;
    }
    if (listener)
        listener();
}

BatchProgress BatchBoard::withElapsed(const Entry& entry) const {
    BatchProgress progress = entry.progress;
    progress.elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - entry.started).count();
    return progress;
}

std::vector<BatchProgress> BatchBoard::running() const {
    std::lock_guard guard(mutex_);
    std::vector<BatchProgress> result;
    result.reserve(running_.size());
    for (const Entry& entry : running_)
        result.push_back(withElapsed(entry));
    return result;
}

std::optional<BatchProgress> BatchBoard::lastEnded() const {
    std::lock_guard guard(mutex_);
    return lastEnded_;
}

void BatchBoard::cancelAll() {
    std::vector<std::shared_ptr<StopToken>> tokens;
    {
        std::lock_guard guard(mutex_);
        for (const Entry& entry : running_)
            tokens.push_back(entry.cancel);
    }
    for (const auto& token : tokens)
        token->request();
}

}  // namespace vondrel
