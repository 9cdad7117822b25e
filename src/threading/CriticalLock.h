#pragma once

#include <mutex>

namespace vondrel {

// The system's one lock (`listLock`): re-entrant for its owner, blocking for everyone else.
// Also BasicLockable, so std::lock_guard / std::unique_lock work with it.
class CriticalLock {
  public:
    CriticalLock() = default;
    CriticalLock(const CriticalLock&) = delete;
    CriticalLock& operator=(const CriticalLock&) = delete;

    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }
    void lock() { enter(); }
    void unlock() { leave(); }
    bool tryEnter() { return mutex_.try_lock(); }

  private:
    std::recursive_mutex mutex_;
};

}  // namespace vondrel
