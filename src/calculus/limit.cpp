#include "calculus/limit.hpp"

#include <limits>

#include "calculus/coef.hpp"
#include "calculus/limit_algebraic.hpp"
#include "calculus/limit_check.hpp"
#include "calculus/limit_core.hpp"
#include "calculus/lseries.hpp"
#include "calculus/series.hpp"
#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/children.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"
#include "simplify/proven_zeros.hpp"

namespace quorvane {

namespace {

// Nodes one outermost limit computation may ask the pool for (nested limits
// share them), found or stored: the same limit stops at the same point in a
// fresh pool and in one an earlier call filled.
constexpr uint64_t kLimitNodeBudget = 1200000;

struct WorkRecord {
  bool active = false;
  uint64_t mark = 0;
};
thread_local WorkRecord t_work;
thread_local std::optional<BudgetError> t_parked;

constexpr std::string_view kCodes[] = {"E-LIMIT-001", "E-LIMIT-002", "E-LIMIT-003", "E-LIMIT-004", "E-LIMIT-005"};
constexpr std::string_view kHints[] = {
    "increase truncation order indirectly by simplifying the expression, or rewrite using standard limits",
    "ensure primitives have differentiation rules, or simplify before taking the limit",
    "use LimitDirection::Plus or Minus matching the desired one-sided approach",
    "try manual algebra (quotient form, cancellations) or split into simpler sub-expressions",
    "limit could not be computed \u2014 try manual algebra, or the expression may involve oscillation or "
    "non-comparable growth not yet handled",
};

// True when the expression contains 0 raised to a negative number or the
// logarithm of 0: no value has such a part.
bool has_literal_singularity(const ExprPool& pool, ExprId e) {
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (auto* p = std::get_if<node::Pow>(&d)) {
      if (is_integer_value(pool, p->base, 0)) {
        const ExprData& x = pool.node(p->exp);
        if (auto* i = std::get_if<node::Integer>(&x); i && sgn(i->value.inner) < 0) return true;
        if (auto* r = std::get_if<node::Rational>(&x); r && sgn(r->value.inner) < 0) return true;
      }
      enter(p->base);
      enter(p->exp);
      return false;
    }
    if (auto* f = std::get_if<node::Func>(&d); f && pool.head(id) == Head::log && f->args.size() == 1 &&
                                               is_integer_value(pool, f->args[0], 0))
      return true;
    const NodeKind k = kind_of(d);
    if (k == NodeKind::Add || k == NodeKind::Mul || k == NodeKind::Func)
      for (ExprId c : children(d, Children::Tree)) enter(c);
    return false;
  });
}

// An infinity written inside the expression is no number the strategies may
// compute with: (x + 1)^oo is infinite or 0 by the side of the base, x - oo
// is the indeterminate oo - oo at +infinity. One walk for both symbols,
// polled: it reads every node of the caller's input.
bool holds_literal_infinity(ExprPool& pool, ExprId expr) {
  const ExprId positive = pool.symbol("\u221e", Domain::Positive), real = pool.symbol("\u221e", Domain::Real);
  return walk_dag(expr, pool, [&](ExprId id, const ExprData& d, auto enter) {
    budget_poll();
    if (id == positive || id == real) return true;
    // A binder of an infinity symbol hides it (its own variable is no occurrence).
    if (const std::optional<ExprId> bound = bound_variable(d); bound == positive || bound == real) return false;
    for (ExprId c : children(d, Children::Unbound)) enter(c);
    return false;
  });
}

}  // namespace

std::optional<ExprId> real_point(ExprId point, ExprPool& pool) {
  if (is_pos_infinity(pool, point) || is_neg_infinity(pool, point) || !holds_literal_infinity(pool, point)) return point;
  const ExprId p = simplify(point, pool).value;
  if (is_pos_infinity(pool, p) || is_neg_infinity(pool, p)) return p;
  const auto* m = std::get_if<node::Mul>(&pool.node(p));
  if (!m) return std::nullopt;
  int sign = 1, infinities = 0;
  for (ExprId f : m->children) {
    if (is_pos_infinity(pool, f)) {
      ++infinities;
      continue;
    }
    if (holds_literal_infinity(pool, f) || !is_real_valued(pool, f)) return std::nullopt;
    std::optional<int> s = number_sign(pool, f);
    if (!s) s = sign_by_domains(pool, f);
    if (!s || *s == 0) return std::nullopt;
    sign *= *s;
  }
  if (infinities != 1) return std::nullopt;
  return sign > 0 ? pool.pos_infinity() : neg_infinity(pool);
}

namespace {

std::expected<ExprId, LimitError> compute(ExprId given, ExprId var, ExprId given_point, LimitDirection dir,
                                          ExprPool& pool, uint64_t ceiling) {
  if (holds_literal_infinity(pool, given)) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
  const std::optional<ExprId> real = real_point(given_point, pool);
  if (!real) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
  const ExprId point = *real;
  try {
    // A constant part that is an exact zero written another way is 0 from
    // the start: no rule then reads its sign or divides by it.
    const ExprId expr = with_proven_zeros(given, pool);
    LimitContext ctx{pool, ceiling};
    const LimitOutcome o = limit_core({expr, var, point, dir, 0}, ctx);
    // No rule found a value where an expansion stopped at a coefficient it
    // could not show zero or non-zero: that is the reason, in the series' words.
    const bool no_rule = o.kind == LimitOutcome::Kind::Declined ||
                         (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::NotComputable);
    if (no_rule && ctx.undecided_zero && !ctx.undecided_realness)
      return std::unexpected(
          LimitError{LimitError::Kind::Series, not_expandable_at(kUndecidedCoefficientText, var, given_point, pool).message()});
    if (o.kind == LimitOutcome::Kind::Failed) return std::unexpected(o.error);
    if (!o.is_value()) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    const ExprId w = is_infinite_value(pool, o.value)
                         ? o.value
                         : simplify(tidy_limit_value(simplify(o.value, pool).value, pool), pool).value;
    if (has_literal_singularity(pool, w)) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    const bool at_infinity = is_pos_infinity(pool, point) || is_neg_infinity(pool, point);
    // A rational function with a value at the point is continuous there, so
    // that exact value is proved the limit without samples, which miss it
    // where the function is steep: (x + 1)^65536/((x + 1)^65536 + 1) is near 1
    // already at x = 0.001, its limit at 0 is 1/2.
    auto proved_exact = [&] {
      const ExactValueAt v = exact_value_at(expr, var, point, pool);
      return v.value && pool.from_rational(*v.value) == w;
    };
    if (!at_infinity && !proved_exact() && !limit_numeric_check(expr, var, point, dir, w, pool))
      return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    return w;
  } catch (const BudgetExhausted& b) {
    t_parked = b.error;
    return std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  } catch (const SeriesCeilingHit&) {
    return std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  }
}

}  // namespace

std::string LimitError::code() const { return std::string(kCodes[size_t(kind)]); }
std::string LimitError::remediation() const { return std::string(kHints[size_t(kind)]); }
std::string LimitError::message() const {
  switch (kind) {
    case Kind::Series:
    case Kind::Diff: return detail;
    case Kind::TwoSidedPole: return "two-sided limit undefined at this pole; pass direction Plus or Minus";
    case Kind::DepthExceeded: return "limit refinement depth exceeded";
    case Kind::NotComputable: return "limit could not be computed with current rules";
  }
  return {};
}

bool is_pos_infinity(const ExprPool& pool, ExprId e) {
  auto* s = std::get_if<node::Symbol>(&pool.node(e));
  return s && s->name == "\u221e" && (s->domain == Domain::Positive || s->domain == Domain::Real);
}

bool is_neg_infinity(ExprPool& pool, ExprId e) {
  auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m || m->children.size() != 2) return false;
  const ExprId a = m->children[0], b = m->children[1];
  return (is_integer_value(pool, a, -1) && is_pos_infinity(pool, b)) ||
         (is_integer_value(pool, b, -1) && is_pos_infinity(pool, a));
}

ExprId neg_infinity(ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inf = pool.pos_infinity();
  return pool.mul({m1, inf});
}

std::optional<BudgetError> last_limit_note() { return t_parked; }

std::expected<ExprId, LimitError> limit(ExprId expr, ExprId var, ExprId point, LimitDirection dir, ExprPool& pool) {
  const bool outermost = !t_work.active;
  if (outermost) {
    t_work = {true, nodes_requested()};
    t_parked.reset();
  }
  const uint64_t mark = t_work.mark;
  const uint64_t ceiling =
      mark > std::numeric_limits<uint64_t>::max() - kLimitNodeBudget ? std::numeric_limits<uint64_t>::max() : mark + kLimitNodeBudget;
  std::expected<ExprId, LimitError> r;
  try {
    if (is_cancelled()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
    r = compute(expr, var, point, dir, pool, ceiling);
  } catch (const BudgetExhausted& b) {
    t_parked = b.error;
    r = std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  } catch (...) {
    if (outermost) t_work.active = false;
    throw;
  }
  // Each limit is charged a step, the answers too: where the budget ran out on
  // the way, a simplifier returned what it had, which is no answer.
  if (!r && (t_parked || nodes_requested() > ceiling)) {
    r = std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  } else if (auto b = budget_charge(); !b || is_cancelled()) {
    t_parked = b ? BudgetError{BudgetError::Cancelled{}} : b.error();
    r = std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  }
  if (outermost) t_work.active = false;
  return r;
}

}  // namespace quorvane
