#pragma once
// A mutex in one 32-bit word. Taking and releasing it uncontended is one
// atomic instruction each, inline, where std::mutex calls into the thread
// library twice; a thread that finds it held sleeps on the word (futex) and
// is woken by the release, so a preempted holder costs no spinning.
#include <atomic>
#include <cstdint>

namespace quorvane {

class WordMutex {
 public:
  void lock() {
    uint32_t seen = kFree;
    if (word_.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) return;
    // Held: mark it as waited for, then sleep until a release finds it free.
    if (seen != kWaited) seen = word_.exchange(kWaited, std::memory_order_acquire);
    while (seen != kFree) {
      word_.wait(kWaited, std::memory_order_relaxed);
      seen = word_.exchange(kWaited, std::memory_order_acquire);
    }
  }
  void unlock() {
    // Held without waiters: the release is the one decrement.
    if (word_.fetch_sub(1, std::memory_order_release) == kHeld) return;
    word_.store(kFree, std::memory_order_release);
    word_.notify_one();
  }

 private:
  // A thread that takes the word over from a waiter marks it waited for
  // itself, so a release after it still wakes the others.
  static constexpr uint32_t kFree = 0, kHeld = 1, kWaited = 2;
  std::atomic<uint32_t> word_{kFree};
};

}  // namespace quorvane
