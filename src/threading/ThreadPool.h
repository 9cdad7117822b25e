#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "threading/Clock.h"

namespace vondrel {

struct PoolControlBlock;

// A bounded, lazily grown pool running one task routine over posted (target, second) pairs.
// A manager thread starts at most one worker per ~10 ms cycle of the pool's clock, never
// beyond maxThreads or pending. `pending` counts posted tasks until their routine has returned.
// One object may create pools one after another; each operation of the system (a scan, a batch)
// uses its own ThreadPool object so that several can run at once without sharing counts.
class ThreadPool {
  public:
    using TaskRoutine = std::function<void(std::int32_t target, std::int32_t second)>;

    explicit ThreadPool(Clock& clock = Clock::system());
    ~ThreadPool();  // shutdown(false), then waits for the pool's threads to end
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // A second object sharing this one's control block and status.
    std::unique_ptr<ThreadPool> copy() const;

    // maxThreads below 1 means 10. Answers a nonzero pool identifier, or -1.
    std::int64_t create(TaskRoutine routine, std::int32_t maxThreads = 10);
    bool shutdown(bool drain = false);
    std::int32_t post(std::int32_t argument = 0, std::int32_t second = 0);
    std::int32_t pendingCount() const;
    std::int32_t maxThreads() const;
    bool setMaxThreads(std::int32_t count);
    bool pause();
    bool resume();
    std::int32_t workerCount() const;
    std::int32_t status() const;
    bool isIdle() const;

  private:
    // The current block when it has not been released yet, otherwise null.
    std::shared_ptr<PoolControlBlock> liveBlock() const;
    // Joins the manager threads of replaced pools that have already stopped.
    void pruneReplaced();

    mutable std::mutex mutex_;  // guards block_ and replaced_ against a concurrent create
    std::shared_ptr<PoolControlBlock> block_;
    std::shared_ptr<std::atomic<std::int32_t>> status_;
    Clock& clock_;
    // Pools this object created earlier; they run on until their own stop, and the destructor
    // stops those that no object can reach any more.
    std::vector<std::shared_ptr<PoolControlBlock>> replaced_;
};

}  // namespace vondrel
