#pragma once

#include <atomic>
#include <cstddef>

namespace vondrel::net {

// The process-wide count of reply bytes held by transfers still running (and by frames a view
// keeps on screen), against one budget. Caps per request bound one phone; this bounds a fleet:
// 255 phones each sending just under their cap could otherwise take gigabytes at once.
class ReplyBudget {
  public:
    static constexpr std::size_t kDefaultLimit = 256u * 1024u * 1024u;

    static ReplyBudget& process();

    explicit ReplyBudget(std::size_t limit = kDefaultLimit) : limit_(limit) {}

    // Takes `bytes` from the budget; false, taking nothing, when that would pass the limit.
    bool tryTake(std::size_t bytes);
    void give(std::size_t bytes);

    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_.load(std::memory_order_relaxed); }
    void setLimit(std::size_t limit) { limit_.store(limit, std::memory_order_relaxed); }

  private:
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> limit_;
};

// Bytes taken from a budget for as long as this lives; grows in steps as a body arrives.
class BudgetHold {
  public:
    explicit BudgetHold(ReplyBudget& budget = ReplyBudget::process()) : budget_(&budget) {}
    ~BudgetHold() { release(); }
    BudgetHold(BudgetHold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
        other.bytes_ = 0;
    }
    BudgetHold& operator=(BudgetHold&& other) noexcept {
        if (this != &other) {
            release();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.bytes_ = 0;
        }
        return *this;
    }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;

    // Grows the hold to `total` bytes; false, holding what it held, when the budget is spent.
    bool growTo(std::size_t total);
    void release();
    std::size_t bytes() const { return bytes_; }

  private:
    ReplyBudget* budget_;
    std::size_t bytes_ = 0;
};

}  // namespace vondrel::net
