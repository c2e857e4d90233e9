// Python face of budgets, cancellation and the context-frame counter.
#include <atomic>
#include <cmath>

#include "base/internal_error.hpp"
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "budget/budget.hpp"

namespace quorvane::py {

// Open Python context frames; while zero, ExprPool.symbol skips the context lookup.
std::atomic<uint64_t> g_active_context_frames{0};

namespace {

// One guard per frame pushed from Python on this thread; a thread that ends
// with guards left pops their frames.
struct BudgetGuards {
  // Counts only the pushes made through py_push_budget, which lets py_pop_budget refuse when this
  // thread has none of them left.
  size_t count = 0;
  ~BudgetGuards() {
    for (; count > 0; --count) pop_budget();
  }
};
thread_local BudgetGuards t_guards;

// Caps the limit so the nanosecond count fits int64_t: 3153600000 * 1e9 is about 3.15e18, below
// the maximum of about 9.22e18.
constexpr double kMaxWallSeconds = 3153600000.0;  // a hundred 365-day years

// All arguments are converted and checked before push_budget, so a bad value raises with nothing
// pushed. An omitted argument leaves its Budget field at the default.
PyObject* py_push_budget(const CallArgs& a) {
  Budget b;
  std::optional<double> wall_ms;
  if (a.optional(0)) wall_ms = to_f64(a, 0);
  if (a.optional(1)) b.max_steps = to_u64(a, 1);
  if (a.optional(2)) b.seed = to_u64(a, 2);
  if (wall_ms) {
    // NaN would pass through std::min below, and converting it to int64_t is undefined.
    if (!std::isfinite(*wall_ms) || *wall_ms < 0)
      raise(PyExc_ValueError, "wall_ms must be a finite, non-negative number of milliseconds");
    double seconds = std::min(*wall_ms / 1000.0, kMaxWallSeconds);
    // For example, 1500 ms becomes 1.5 s and a count of 1500000000.
    b.wall = Duration(int64_t(seconds * 1e9));
  }
  push_budget(b);
  // Counted after the push returns, so a push that throws leaves no guard to pop.
  ++t_guards.count;
  return none().release();
}

PyObject* py_pop_budget() {
  if (t_guards.count == 0) raise(PyExc_RuntimeError, "pop_budget() called with no active budget on this thread");
  --t_guards.count;
  pop_budget();
  return none().release();
}

PyObject* py_note_context_push() {
  g_active_context_frames.fetch_add(1);
  return none().release();
}

// Stops at zero, because an unsigned wrap would leave the counter huge. A failed exchange reloads
// cur, so the new value is worked out again from the current count.
PyObject* py_note_context_pop() {
  uint64_t cur = g_active_context_frames.load();
  while (!g_active_context_frames.compare_exchange_weak(cur, cur > 0 ? cur - 1 : 0)) {
  }
  return none().release();
}

PyObject* py_is_budget_active() { return boolean(is_budget_active()).release(); }
// None means that no seed is set, which keeps that case apart from a seed of 0.
PyObject* py_budget_seed() {
  auto seed = budget_seed();
  return seed ? from_u64(*seed).release() : none().release();
}
PyObject* py_request_cancel() {
  request_cancel();
  return none().release();
}
PyObject* py_clear_cancel() {
  clear_cancel();
  return none().release();
}
PyObject* py_is_cancelled() { return boolean(is_cancelled()).release(); }
PyObject* py_version() { return str("0.1.0").release(); }

constexpr FunctionBinding kFunctions[] = {
    bind_noargs<"version", py_version>(),
    bind<"push_budget", py_push_budget>(),
    bind_noargs<"_note_context_push", py_note_context_push>(),
    bind_noargs<"_note_context_pop", py_note_context_pop>(),
    bind_noargs<"pop_budget", py_pop_budget>(),
    bind_noargs<"is_budget_active", py_is_budget_active>(),
    bind_noargs<"budget_seed", py_budget_seed>(),
    bind_noargs<"request_cancel", py_request_cancel>(),
    bind_noargs<"clear_cancel", py_clear_cancel>(),
    bind_noargs<"is_cancelled", py_is_cancelled>(),
};

}  // namespace

AreaBindings budget_area() { return {kFunctions}; }

}  // namespace quorvane::py
