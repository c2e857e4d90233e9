#pragma once
// What a rewrite run polls between nodes: the process-wide cancel flag and the
// wall clock of the caller's innermost budget frame. It is read from any worker
// of the run, so a parallel run stops as soon as one of them sees the limit.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane {

// Rewrites at a single node beyond this count mean the rules do not terminate
// there (a rule f(a) → f(f(a)), say): the run stops with what it has.
inline constexpr uint32_t kMaxRewritesPerNode = uint32_t(1) << 16;

// A node with this many children is wide: a run reads its clock before the
// rules meet such a node, not on the usual cadence.
inline constexpr size_t kWideNode = 1024;

// Node visits charged as one step of the caller's budget: a pass over a wide
// expression is long work, so a step limit stops it inside the pass too.
inline constexpr uint64_t kVisitsPerStep = 4096;

class RunControl {
 public:
  // Takes the deadline and the steps left of the calling thread's innermost
  // budget frame; the destructor (on that thread) charges the visits' steps.
  RunControl();
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // True once the run must stop: reads the run's own stop on every call, and
  // every 64th call on each thread (the first included) charges the visits'
  // steps and checks the cancel flag and the clock.
  bool should_stop();
  // The same on the cadence of `polls`, a counter the caller keeps for one
  // thread at a time: an engine that passes its own state down to every node
  // keeps it there, and its first call checks at once.
  bool should_stop(uint32_t& polls) {
    if (stopped()) return true;
    if ((polls++ & 63) != 0) return false;
    return charge_polls();
  }
  // The same check made at once, for the coarse points of a run (before the
  // rules meet a wide node, between blocks of a long commit).
  bool should_stop_now();
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // Before each pass: charges one step of the caller's budget; false, the run
  // stopped for the budget, when that fails or the work is cancelled.
  bool begin_pass();
  // Whether the run stopped for the caller's budget, a cancel or Ctrl-C (not
  // for a rule that would not stop rewriting at a node).
  bool out_of_budget() const { return out_of_budget_.load(std::memory_order_relaxed); }
  // Stops the run as the caller's budget, a cancel or Ctrl-C does.
  void stop_for_budget() {
    out_of_budget_.store(true, std::memory_order_relaxed);
    stop();
  }

 private:
  // Every 64th poll of a thread: counts its visits, then checks at once.
  bool charge_polls();

  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<uint64_t> steps_left_;
  std::atomic<uint64_t> visits_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> out_of_budget_{false};
};

}  // namespace quorvane
