/*
 * Keeps a stack of work limits per thread and answers polls from its innermost frame, next to two
 * process-wide flags for cancel and Ctrl-C. budget_charge counts the steps; budget_tick asks the
 * flags first, budget_poll throws and spaces out the costly checks, and budget_spent asks without
 * charging. An outer frame's limits do not bind while another lies on top, so pushes and pops must
 * nest on one thread. Both flags stay set until cleared.
 */
#include "budget/budget.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "budget/stoppable_call.hpp"
#include "errors/kernel_codes.hpp"

namespace quorvane {

namespace {
thread_local std::vector<BudgetFrame> t_budget_stack;
// What every poll reads, in one object: this library is loaded at run time,
// where each thread-local variable is found through a call of its own.
struct Polling {
  // Runs on across budgets. Wrapping at 2^32 is harmless, as that is a multiple of 256 and the
  // spacing in budget_poll stays even.
  uint32_t polls = 0;
  InterruptCheck interrupt_check = nullptr;
  bool watch_interrupts = false;
};
thread_local Polling t_polling;
std::atomic<bool> g_cancel{false};
std::atomic<bool> g_interrupt{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Takes the Polling object so that a caller already holding it avoids another thread-local lookup.
bool interrupt_seen(const Polling& p) { return p.watch_interrupts && g_interrupt.load(std::memory_order_relaxed); }
bool interrupt_seen() { return interrupt_seen(t_polling); }
}  // namespace

void push_budget(const Budget& b) {
  t_budget_stack.push_back(BudgetFrame{b.max_steps, b.seed, std::chrono::steady_clock::now(), b.wall, 0});
}

void pop_budget() {
  if (!t_budget_stack.empty()) t_budget_stack.pop_back();
}

SearchAllowance::SearchAllowance(uint64_t steps) {
  if (!t_budget_stack.empty() && t_budget_stack.back().max_steps) return;
  // With steps = 1000 the frame starts at 2^26 - 1000 used, so 1000 charges pass and the next
  // fails. The min keeps the subtraction from wrapping when more than the cap is asked for.
  BudgetFrame frame{kDefaultStepCap, std::nullopt, std::chrono::steady_clock::now(), std::nullopt,
                    kDefaultStepCap - std::min(steps, kDefaultStepCap)};
  if (!t_budget_stack.empty()) {
    const BudgetFrame& outer = t_budget_stack.back();
    frame.seed = outer.seed;
    // Copying the start keeps the caller's wall limit running; a fresh start would grant the
    // search the full time again.
    frame.start = outer.start;
    frame.wall = outer.wall;
  }
  t_budget_stack.push_back(frame);
  pushed_ = true;
}

SearchAllowance::~SearchAllowance() {
  // Without the flag this would pop the caller's own frame when the constructor pushed nothing.
  if (pushed_) pop_budget();
}

bool is_budget_active() { return !t_budget_stack.empty(); }

std::optional<uint64_t> budget_seed() {
  if (t_budget_stack.empty()) return std::nullopt;
  return t_budget_stack.back().seed;
}

std::expected<void, BudgetError> budget_charge() {
  if (t_budget_stack.empty()) return {};
  BudgetFrame& f = t_budget_stack.back();
  // Time is tested before steps, so a charge refused for time uses no step.
  if (f.wall) {
    auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - f.start);
    if (elapsed >= *f.wall) return std::unexpected(BudgetError{BudgetError::WallClock{*f.wall, elapsed}});
  }
  if (f.max_steps) {
    ++f.steps_used;
    // A limit of 3 lets three charges pass; the fourth returns Steps{3, 4}.
    if (f.steps_used > *f.max_steps)
      return std::unexpected(BudgetError{BudgetError::Steps{*f.max_steps, f.steps_used}});
  }
  return {};
}

std::optional<BudgetError> budget_spent() {
  // Ctrl-C as well: the callers are the stop points between long library calls.
  if (stop_requested()) return BudgetError{BudgetError::Cancelled{}};
  if (t_budget_stack.empty()) return std::nullopt;
  const BudgetFrame& f = t_budget_stack.back();
  if (f.wall) {
    auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - f.start);
    if (elapsed >= *f.wall) return BudgetError{BudgetError::WallClock{*f.wall, elapsed}};
  }
  // Uses >= where budget_charge uses >: at 3 of 3 steps the last charge succeeded, yet nothing is
  // left for more work.
  if (f.max_steps && f.steps_used >= *f.max_steps) return BudgetError{BudgetError::Steps{*f.max_steps, f.steps_used}};
  return std::nullopt;
}

std::optional<BudgetError> wall_clock_refusal(double seconds) {
  if (t_budget_stack.empty() || !t_budget_stack.back().wall) return std::nullopt;
  const BudgetFrame& f = t_budget_stack.back();
  const auto elapsed = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - f.start);
  // With a limit of 10 s and 7 s gone, 3 s of work is accepted and 4 s refused. Once the limit has
  // passed, `left` is negative and even 0 s is refused.
  const double left = std::chrono::duration<double>(*f.wall - elapsed).count();
  if (seconds <= left) return std::nullopt;
  return BudgetError{BudgetError::WallClock{*f.wall, elapsed}};
}

std::expected<void, BudgetError> budget_tick() {
  // Asked before charging, so a cancelled tick uses no step.
  if (stop_requested())
    return std::unexpected(BudgetError{BudgetError::Cancelled{}});
  return budget_charge();
}

void budget_poll() {
  // is_cancelled, read in two parts: a raised signal is told apart first.
  const bool cancelled = g_cancel.load(std::memory_order_relaxed);
  Polling& p = t_polling;
  const uint32_t polls = ++p.polls;
  // Tested before the cancel flag so that, with both set, the exception is still marked as a
  // signal.
  if (interrupt_seen(p)) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}}, true);
  if (cancelled) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
  // The clock, the interrupt check and the step charge wait for every 256th call. Counting from
  // zero, a limit of 10 steps is exceeded at poll 2816, the eleventh charge.
  if (polls % 256 != 0) return;
  if (p.interrupt_check && p.interrupt_check()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}}, true);
  if (auto r = budget_charge(); !r) throw BudgetExhausted(std::move(r.error()));
}

void budget_stop_or_throw() {
  const Polling& p = t_polling;
  // Asked apart from budget_spent, which would report the same stop without the signal mark.
  if (interrupt_seen(p) || (p.interrupt_check && p.interrupt_check()))
    throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}}, true);
  if (auto spent = budget_spent()) throw BudgetExhausted(std::move(*spent));
}

// Returns the previous check so that the caller can put it back.
InterruptCheck set_interrupt_check(InterruptCheck check) { return std::exchange(t_polling.interrupt_check, check); }

uint64_t budget_step_cap() {
  // The limit itself, not what remains: 900 steps used of 1000 still gives 1000.
  if (!t_budget_stack.empty() && t_budget_stack.back().max_steps) return *t_budget_stack.back().max_steps;
  return kDefaultStepCap;
}

const std::vector<BudgetFrame>& budget_stack() { return t_budget_stack; }

// Both return the flag's previous state.
bool request_cancel() { return g_cancel.exchange(true); }
bool clear_cancel() { return g_cancel.exchange(false); }
// A watched interrupt reads as a cancel, so that every loop asking for the
// cancel flag stops for Ctrl-C as well.
bool is_cancelled() { return g_cancel.load(std::memory_order_relaxed) || interrupt_seen(); }
bool stop_requested() {
  const Polling& p = t_polling;
  // The flags come first; the callback runs only when neither asks for a stop.
  return g_cancel.load(std::memory_order_relaxed) || interrupt_seen(p) || (p.interrupt_check && p.interrupt_check());
}

void note_interrupt() noexcept { g_interrupt.store(true, std::memory_order_relaxed); }
void clear_interrupt() { g_interrupt.store(false, std::memory_order_relaxed); }
bool watch_interrupts(bool on) { return std::exchange(t_polling.watch_interrupts, on); }

std::string format_duration(Duration d) {
  const uint64_t ns = uint64_t(std::max<int64_t>(d.count(), 0));
  struct Unit { uint64_t scale; const char* name; };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "\u00b5s"}, {1, "ns"}};
  for (const Unit& u : kUnits) {
    // The scale of 1 takes whatever is left, zero included, which prints as "0ns".
    if (ns >= u.scale || u.scale == 1) {
      std::string frac;
      if (uint64_t rem = ns % u.scale) {
        // Pads the remainder to the digits of the unit: 12050 ns leaves 50, padded to "050" and
        // trimmed to "05", giving 12.05µs. Unpadded it would read 12.5µs.
        frac = fmt::format("{:0{}}", rem, fmt::formatted_size("{}", u.scale) - 1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        frac = "." + frac;
      }
      return fmt::format("{}{}{}", ns / u.scale, frac, u.name);
    }
  }
  return "0ns";
}

std::string BudgetError::code() const {
  static constexpr const char* kCodes[] = {"E-BUDGET-001", "E-BUDGET-002", "E-BUDGET-003"};
  // Indexed by the variant's order (WallClock, Steps, Cancelled); reordering the alternatives
  // would change the codes. coded() relies on the same numbering.
  return kCodes[kind.index()];
}

std::string BudgetError::message() const {
  if (auto* w = std::get_if<WallClock>(&kind))
    return fmt::format("budget exceeded: wall-clock limit {} elapsed ({} elapsed)", format_duration(w->limit),
                       format_duration(w->elapsed));
  if (auto* s = std::get_if<Steps>(&kind))
    return fmt::format("budget exceeded: step limit {} reached ({} steps taken)", s->limit, s->taken);
  return "budget: operation was cancelled";
}

errors::CodedError BudgetError::coded() const {
  if (auto* w = std::get_if<WallClock>(&kind))
    return errors::coded(errors::kBudgetErrors, 0, {format_duration(w->limit), format_duration(w->elapsed)});
  if (auto* s = std::get_if<Steps>(&kind))
    return errors::coded(errors::kBudgetErrors, 1, {std::to_string(s->limit), std::to_string(s->taken)});
  return errors::coded(errors::kBudgetErrors, 2);
}

}  // namespace quorvane
