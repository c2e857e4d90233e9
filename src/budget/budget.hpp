#pragma once
// Cooperative work budgets (per thread) and the process-wide cancel flag.
// Nothing here acts by itself: engines poll at step boundaries.
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "errors/coded_error.hpp"

namespace quorvane {

using Duration = std::chrono::nanoseconds;

struct Budget {
  std::optional<uint64_t> max_steps;
  std::optional<uint64_t> seed;
  std::optional<Duration> wall;
};

struct BudgetFrame {
  std::optional<uint64_t> max_steps;
  std::optional<uint64_t> seed;
  std::chrono::steady_clock::time_point start;
  std::optional<Duration> wall;
  uint64_t steps_used = 0;
};

struct BudgetError {
  struct WallClock { Duration limit; Duration elapsed; };
  struct Steps { uint64_t limit; uint64_t taken; };
  struct Cancelled {};
  std::variant<WallClock, Steps, Cancelled> kind;

  size_t variant_index() const { return kind.index(); }
  std::string code() const;     // E-BUDGET-001..003
  std::string message() const;  // the display text
  errors::CodedError coded() const;
};

inline constexpr uint64_t kDefaultStepCap = uint64_t(1) << 26;

void push_budget(const Budget& budget);
void pop_budget();
// For a search whose caller set no step limit: while alive, a frame of the
// default step cap of which only `steps` are left (budget_step_cap() is
// unchanged, so the caps derived from it are too), with the caller's wall
// limit, start and seed; where the caller set a step limit, nothing is
// pushed and that limit governs.
class SearchAllowance {
 public:
  explicit SearchAllowance(uint64_t steps);
  ~SearchAllowance();
  SearchAllowance(const SearchAllowance&) = delete;
  SearchAllowance& operator=(const SearchAllowance&) = delete;

 private:
  bool pushed_ = false;
};
bool is_budget_active();
std::optional<uint64_t> budget_seed();
std::expected<void, BudgetError> budget_charge();
std::expected<void, BudgetError> budget_tick();
uint64_t budget_step_cap();
// The budget error when the innermost frame is spent (its steps used up or its
// wall time passed) or the work is cancelled (Ctrl-C included, as in
// stop_requested), without charging a step.
// Operations whose simplifications may have stopped early report this instead
// of a result they could not reach.
std::optional<BudgetError> budget_spent();
const std::vector<BudgetFrame>& budget_stack();
// The wall-clock error when work expected to take `seconds` more would end
// past the innermost frame's wall limit: for a call that nothing can stop
// once it has started, refusing it beforehand is the only prompt stop.
std::optional<BudgetError> wall_clock_refusal(double seconds);

bool request_cancel();
bool clear_cancel();
bool is_cancelled();
// is_cancelled, or a pending signal the calling thread's interrupt check
// reports (Ctrl-C while the interpreter lock is held): for the coarse stop
// points of work that returns what it has instead of unwinding.
bool stop_requested();

// Interrupt signals (Ctrl-C) noted by a C-level handler, for a thread that runs
// without the interpreter lock and so cannot ask the interpreter: while it
// watches, a noted signal reads as a cancel there (is_cancelled, the budget
// polls). note_interrupt is async-signal-safe; the binding layer decides which
// thread watches.
void note_interrupt() noexcept;
void clear_interrupt();
bool watch_interrupts(bool on);  // returns the previous setting of the calling thread

// Where a layer's results carry no budget error (polynomial arithmetic, exact
// evaluation, conversions), exhaustion unwinds as this exception; the binding
// boundary raises it as the coded budget error. `signal_pending` says an
// interpreter signal (Ctrl-C) stopped the work: the boundary lets the signal's
// handler raise its own error.
struct BudgetExhausted : std::exception {
  BudgetError error;
  bool signal_pending = false;
  explicit BudgetExhausted(BudgetError e, bool signal = false) : error(std::move(e)), signal_pending(signal) {}
  const char* what() const noexcept override { return "budget exhausted"; }
};

// For inner loops: the cancel flag and a watched interrupt on every call; the
// budget (one step) and the calling thread's interrupt check on every 256th.
// Throws BudgetExhausted.
void budget_poll();

// The calling thread's check for pending interpreter signals, asked by
// budget_tick and budget_poll; true means a signal handler raised and the work
// must stop (as cancelled). Set only while the thread may call into the
// interpreter (null: no check).
using InterruptCheck = bool (*)();
InterruptCheck set_interrupt_check(InterruptCheck check);

// "2s", "1.5s", "250ms", "12.5µs", "800ns": the largest unit in which the value is at least 1.
std::string format_duration(Duration d);

}  // namespace quorvane
