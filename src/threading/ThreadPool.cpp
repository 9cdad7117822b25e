/*
 * Controls a thread pool from the owner's side: it builds a shared control block, starts a manager
 * thread on it and then steers that thread through atomics, a queue and wake-ups. Every operation
 * that needs a running pool first fetches the block through liveBlock and answers false or -1 when
 * there is none. Stopping has two stages: shutdown only signals, and the destructor joins. Copies
 * share both the block and the status word, so a stop through one object stops the pool for all of
 * them.
 */
#include "threading/ThreadPool.h"

#include "threading/PoolControlBlock.h"

namespace vondrel {

namespace {

constexpr std::int32_t kDefaultMaxThreads = 10;
constexpr std::int32_t kNoPool = -1;

enum Status : std::int32_t { kNone = 0, kPosted = 1, kCreated = 2, kShutDown = 3 };

// The counter is process-wide and increments before returning, so the first pool gets 1 and
// neither 0 nor the failure answer -1 comes up in practice.
std::int64_t nextPoolId() {
    static std::atomic<std::int64_t> counter{0};
    return ++counter;
}

// Pause and resume only toggle a running pool: reviving a stopping one would leave its workers
// waiting with nobody to wake them and the manager waiting for those workers forever.
void switchState(PoolControlBlock& block, std::int32_t from, std::int32_t to) {
    // When the state is not `from`, the exchange fails and nothing changes: pausing a draining
    // pool leaves it draining, though pause still answers true.
    auto expected = from;
    block.state.compare_exchange_strong(expected, to);
}

}  // namespace

ThreadPool::ThreadPool(Clock& clock)
    : status_(std::make_shared<std::atomic<std::int32_t>>(kNone)), clock_(clock) {}

ThreadPool::~ThreadPool() {
    shutdown(false);
    std::shared_ptr<PoolControlBlock> current;
    std::vector<std::shared_ptr<PoolControlBlock>> replaced;
    {
        // Both members are moved out under the lock and waited for after it, so a long join does
        // not hold mutex_.
        std::lock_guard<std::mutex> guard(mutex_);
        current = std::move(block_);
        replaced = std::move(replaced_);
    }
    if (current) {
        current->owners.fetch_sub(1);
        current->waitForThreads();
    }
    for (auto& block : replaced) {
        // create already gave up this object's share when it replaced the block, so a count above
        // zero means a copy still uses that pool and it must run on.
        if (block->owners.load() == 0) {
            block->maxThreads.exchange(0);
            block->state.exchange(PoolControlBlock::kTerminate);
            block->notifyAll();
            block->waitForThreads();
        }
    }
}

std::unique_ptr<ThreadPool> ThreadPool::copy() const {
    auto duplicate = std::make_unique<ThreadPool>(clock_);
    std::lock_guard<std::mutex> guard(mutex_);
    // From here a create on either object replaces only its own block, while status_ stays common
    // to both. Earlier replaced pools remain with the original, which joins them.
    duplicate->block_ = block_;
    if (block_) {
        block_->owners.fetch_add(1);
    }
    duplicate->status_ = status_;
    return duplicate;
}

// The returned pointer keeps the block alive even if a concurrent create swaps block_. Its live
// flag may still drop right after the check, so callers that queue work must check again under the
// block's own mutex.
std::shared_ptr<PoolControlBlock> ThreadPool::liveBlock() const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (block_ && block_->live.load()) {
        return block_;
    }
    return nullptr;
}

void ThreadPool::pruneReplaced() {
    std::vector<std::shared_ptr<PoolControlBlock>> stopped;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = replaced_.begin(); it != replaced_.end();) {
            if (!(*it)->live.load()) {
                stopped.push_back(std::move(*it));
                it = replaced_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Released means the manager is in its last instructions; the join is immediate.
    for (auto& block : stopped) {
        block->waitForThreads();
    }
}

std::int64_t ThreadPool::create(TaskRoutine routine, std::int32_t maxThreads) {
    if (maxThreads < 1) {
        maxThreads = kDefaultMaxThreads;
    }
    auto block = std::make_shared<PoolControlBlock>();
    block->clock = &clock_;
    block->taskRoutine = std::move(routine);
    block->maxThreads.store(maxThreads);
    block->pending.store(0);
    block->workerCount.store(0);
    block->state.store(PoolControlBlock::kRunning);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (block_) {
            block_->owners.fetch_sub(1);
            replaced_.push_back(std::move(block_));
        }
        block_ = block;
    }
    pruneReplaced();
    status_->store(kCreated);
    try {
        // The thread receives its own shared_ptr to the block, so the block outlives this object's
        // reference for as long as the manager runs.
        std::thread manager(poolManager, block);
        std::lock_guard<std::mutex> guard(block->joinMutex);
        block->manager = std::move(manager);
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(block->mutex);
            block->released = true;
            block->live.store(false);
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Another create may have installed a newer block since the lock was dropped; only our own
        // failed one is removed.
        if (block_ == block) {
            block_.reset();
        }
        status_->store(kNone);
        return -1;
    }
    return nextPoolId();
}

bool ThreadPool::shutdown(bool drain) {
    status_->store(kShutDown);
    auto block = liveBlock();
    if (!block) {
        return false;
    }
    block->maxThreads.exchange(0);
    block->state.exchange(drain ? PoolControlBlock::kDrain : PoolControlBlock::kTerminate);
    block->notifyAll();
    return true;
}

std::int32_t ThreadPool::post(std::int32_t argument, std::int32_t second) {
    status_->store(kPosted);
    auto block = liveBlock();
    if (!block) {
        return kNoPool;
    }
    {
        std::lock_guard<std::mutex> lock(block->mutex);
        // Checked under the mutex that also guards the queue, because liveBlock looked at the pool
        // without it.
        if (block->released) {
            return kNoPool;
        }
        // Counted before it is queued, so no worker can count it down first.
        block->pending.fetch_add(1);
        block->queue.push_back({argument, second});
    }
    block->workAvailable.notify_one();
    // Read afresh after the wake-up, so a fast worker may already have finished the task: posting
    // to an empty pool can answer 0, or -1 if the pool was released meanwhile.
    return pendingCount();
}

std::int32_t ThreadPool::pendingCount() const {
    auto block = liveBlock();
    return block ? block->pending.load() : kNoPool;
}

std::int32_t ThreadPool::maxThreads() const {
    auto block = liveBlock();
    return block ? block->maxThreads.load() : kNoPool;
}

bool ThreadPool::setMaxThreads(std::int32_t count) {
    auto block = liveBlock();
    if (!block) {
        return false;
    }
    if (block->maxThreads.load() != count) {
        block->maxThreads.exchange(count);
    }
    return true;
}

bool ThreadPool::pause() {
    auto block = liveBlock();
    if (!block) {
        return false;
    }
    switchState(*block, PoolControlBlock::kRunning, PoolControlBlock::kPaused);
    return true;
}

bool ThreadPool::resume() {
    auto block = liveBlock();
    if (!block) {
        return false;
    }
    switchState(*block, PoolControlBlock::kPaused, PoolControlBlock::kRunning);
    block->notifyAll();
    return true;
}

std::int32_t ThreadPool::workerCount() const {
    auto block = liveBlock();
    return block ? block->workerCount.load() : kNoPool;
}

std::int32_t ThreadPool::status() const {
    return status_->load();
}

bool ThreadPool::isIdle() const {
    const auto count = pendingCount();
    // Without a live pool nothing can be pending, so that counts as idle too.
    return count == 0 || count == kNoPool;
}

}  // namespace vondrel
