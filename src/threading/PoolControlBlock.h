#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "threading/ThreadPool.h"

namespace vondrel {

// The state one pool shares between its ThreadPool objects, its manager and its workers.
// The queue under `mutex` with `workAvailable` stands in for the completion port; the four
// counters change only atomically. `live` turns false when the manager's cleanup has released
// the pool (queue dropped, routine released); the memory itself stays valid for as long as
// anybody holds the shared_ptr, so a late query can never touch freed memory.
struct PoolControlBlock {
    enum State : std::int32_t { kTerminate = -1, kDrain = 0, kRunning = 1, kPaused = 2 };

    struct Packet {
        std::int32_t argument;
        std::int32_t second;
    };

    PoolControlBlock() = default;
    PoolControlBlock(const PoolControlBlock&) = delete;
    PoolControlBlock& operator=(const PoolControlBlock&) = delete;
    ~PoolControlBlock();

    std::mutex mutex;
    std::condition_variable workAvailable;  // workers wait here for a packet or a stop
    std::condition_variable managerWake;    // the manager's cycle waits; shutdown cuts them short
    std::deque<Packet> queue;
    bool released = false;  // under mutex; mirrored in `live` for lock-free queries

    ThreadPool::TaskRoutine taskRoutine;
    Clock* clock = &Clock::system();  // the manager's cycles are measured in it
    std::atomic<std::int32_t> pending{0};
    std::atomic<std::int32_t> maxThreads{0};
    std::atomic<std::int32_t> workerCount{0};
    std::atomic<std::int32_t> state{0};
    std::atomic<bool> live{true};

    // ThreadPool objects holding this block as their current one: a block nobody can reach
    // any more is stopped when the last object that created or copied it goes away.
    std::atomic<int> owners{1};

    std::mutex joinMutex;  // guards `manager`; several objects may wait for the same pool
    std::thread manager;

    // Wakes every waiter after a state change so none misses it.
    void notifyAll();
    // Joins the manager, which itself ends only after every worker of the pool has ended.
    // Does nothing on one of the pool's own threads, which cannot wait for themselves.
    void waitForThreads();
};

// Body of the manager thread: grows the pool, carries out stops, releases the block.
void poolManager(std::shared_ptr<PoolControlBlock> block);

}  // namespace vondrel
