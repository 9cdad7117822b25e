#include "threading/PoolControlBlock.h"

#include <chrono>
#include <list>

namespace vondrel {

namespace {

// The pool whose manager or worker runs on this thread, so a task that destroys its own pool
// object does not wait for itself.
thread_local const PoolControlBlock* currentPool = nullptr;

constexpr std::chrono::milliseconds kGrowCycle(10);
constexpr std::chrono::milliseconds kIdleCycle(50);

struct WorkerSlot {
    std::thread thread;
    bool ended = false;  // under the block's mutex, the worker's very last write
};

void poolWorker(PoolControlBlock* block, WorkerSlot* slot) {
    currentPool = block;
    for (;;) {
        PoolControlBlock::Packet packet{};
        {
            std::unique_lock<std::mutex> lock(block->mutex);
            // A paused pool's workers hold off before the next task; a stop wakes them all.
            block->workAvailable.wait(lock, [block] {
                const auto state = block->state.load();
                if (state == PoolControlBlock::kPaused) {
                    return false;
                }
                return state <= PoolControlBlock::kDrain || !block->queue.empty();
            });
            // A terminate stop starts no further task; a drain stop ends idle workers.
            if (block->state.load() == PoolControlBlock::kTerminate || block->queue.empty()) {
                break;
            }
            packet = block->queue.front();
            block->queue.pop_front();
        }
        try {
            block->taskRoutine(packet.argument, packet.second);
        } catch (...) {
            // The task is finished whatever happened inside it.
        }
        block->pending.fetch_sub(1);
        if (block->maxThreads.load() < block->workerCount.load()) {
            break;
        }
    }
    block->workerCount.fetch_sub(1);
    {
        std::lock_guard<std::mutex> lock(block->mutex);
        slot->ended = true;
    }
    block->managerWake.notify_all();
}

}  // namespace

PoolControlBlock::~PoolControlBlock() {
    // Only reached when the manager's own reference was the last one, i.e. on the manager
    // thread as it ends, or when its start failed.
    if (manager.joinable()) {
        manager.detach();
    }
}

void PoolControlBlock::notifyAll() {
    { std::lock_guard<std::mutex> lock(mutex); }
    workAvailable.notify_all();
    managerWake.notify_all();
}

void PoolControlBlock::waitForThreads() {
    if (currentPool == this) {
        return;
    }
    std::lock_guard<std::mutex> guard(joinMutex);
    if (manager.joinable()) {
        manager.join();
    }
}

namespace {

// Joins the workers that have ended; the join is immediate since `ended` is their last act.
void sweepEnded(PoolControlBlock& block, std::list<WorkerSlot>& workers) {
    for (auto it = workers.begin(); it != workers.end();) {
        bool ended;
        {
            std::lock_guard<std::mutex> lock(block.mutex);
            ended = it->ended;
        }
        if (ended) {
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

// One manager cycle; only a stop ends it early, so growth stays at one worker per cycle.
void cycleWait(PoolControlBlock& block, std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(block.mutex);
    block.clock->waitFor(lock, block.managerWake, duration,
                         [&] { return block.state.load() <= 0; });
}

enum class Growth { notWanted, started, failed };

// Starts one more worker when the pool runs, is below its maximum and has more pending
// targets than workers.
Growth growOne(PoolControlBlock& block, std::list<WorkerSlot>& workers) {
    const auto count = block.workerCount.load();
    if (count >= block.maxThreads.load() || count >= block.pending.load() ||
        block.state.load() != PoolControlBlock::kRunning) {
        return Growth::notWanted;
    }
    block.workerCount.fetch_add(1);
    try {
        auto& slot = workers.emplace_back();
        slot.thread = std::thread(poolWorker, &block, &slot);
    } catch (...) {
        workers.pop_back();
        block.workerCount.fetch_sub(1);
        return Growth::failed;
    }
    return Growth::started;
}

// Stop: wake every idle worker; running tasks finish, then their workers leave.
void joinAllWorkers(PoolControlBlock& block, std::list<WorkerSlot>& workers) {
    block.notifyAll();
    for (;;) {
        sweepEnded(block, workers);
        if (workers.empty()) {
            break;
        }
        std::unique_lock<std::mutex> lock(block.mutex);
        block.clock->waitFor(lock, block.managerWake, kIdleCycle, [&] {
            for (const auto& slot : workers) {
                if (slot.ended) {
                    return true;
                }
            }
            return false;
        });
    }
}

// Cleanup: no thread of this pool but the manager is left.
void releasePool(PoolControlBlock& block) {
    ThreadPool::TaskRoutine routine;
    {
        std::lock_guard<std::mutex> lock(block.mutex);
        block.released = true;
        block.queue.clear();
        routine = std::move(block.taskRoutine);
        block.taskRoutine = nullptr;
        block.live.store(false);
    }
    // The routine's captures are released here, outside the lock.
    routine = nullptr;
}

}  // namespace

void poolManager(std::shared_ptr<PoolControlBlock> block) {
    currentPool = block.get();
    std::list<WorkerSlot> workers;
    while (block->state.load() > 0) {
        switch (growOne(*block, workers)) {
            case Growth::started:
                sweepEnded(*block, workers);
                cycleWait(*block, kGrowCycle);
                break;
            case Growth::failed:
                // Retried on the next cycle rather than at once, so a system out of threads is
                // not hammered in a tight loop.
                cycleWait(*block, kGrowCycle);
                break;
            case Growth::notWanted:
                // Paused workers hold off by themselves (they check the state before each task).
                sweepEnded(*block, workers);
                cycleWait(*block, kIdleCycle);
                break;
        }
    }
    joinAllWorkers(*block, workers);
    releasePool(*block);
}

}  // namespace vondrel
