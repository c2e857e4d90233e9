#include "calculus/limit.hpp"

#include <limits>

#include "calculus/gruntz.hpp"
#include "calculus/limit_check.hpp"
#include "kernel/children.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Pool slots one outermost limit computation may add (nested limits share it).
constexpr uint64_t kLimitNodeBudget = 400000;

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

bool is_integer_value(const ExprPool& pool, ExprId e, long v) {
  auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && i->value.inner == v;
}

// True when the expression contains 0 raised to a negative number.
bool has_literal_zero_division(const ExprPool& pool, ExprId e, unsigned depth = 0) {
  if (depth > 4096) return false;
  const ExprData& d = pool.node(e);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (is_integer_value(pool, p->base, 0)) {
      const ExprData& x = pool.node(p->exp);
      if (auto* i = std::get_if<node::Integer>(&x); i && sgn(i->value.inner) < 0) return true;
      if (auto* r = std::get_if<node::Rational>(&x); r && sgn(r->value.inner) < 0) return true;
    }
    return has_literal_zero_division(pool, p->base, depth + 1) || has_literal_zero_division(pool, p->exp, depth + 1);
  }
  const NodeKind k = kind_of(d);
  if (k != NodeKind::Add && k != NodeKind::Mul && k != NodeKind::Func) return false;
  for (ExprId c : children(d, Children::Tree))
    if (has_literal_zero_division(pool, c, depth + 1)) return true;
  return false;
}

// exp(log u) = u wherever log u is real, which it is inside a real limit value.
ExprId exp_of_log(ExprPool& pool, ExprId e, unsigned depth = 0) {
  if (depth > 4096) return e;
  const ExprData d = pool.get(e);
  if (auto* f = std::get_if<node::Func>(&d)) {
    std::vector<ExprId> args;
    for (ExprId a : f->args) args.push_back(exp_of_log(pool, a, depth + 1));
    if (f->name == "exp" && args.size() == 1)
      if (auto* g = std::get_if<node::Func>(&pool.node(args[0])); g && g->name == "log" && g->args.size() == 1)
        return g->args[0];
    return pool.func(f->name, std::move(args));
  }
  if (auto* a = std::get_if<node::Add>(&d)) {
    std::vector<ExprId> c;
    for (ExprId k : a->children) c.push_back(exp_of_log(pool, k, depth + 1));
    return pool.add(std::move(c));
  }
  if (auto* m = std::get_if<node::Mul>(&d)) {
    std::vector<ExprId> c;
    for (ExprId k : m->children) c.push_back(exp_of_log(pool, k, depth + 1));
    return pool.mul(std::move(c));
  }
  if (auto* p = std::get_if<node::Pow>(&d)) {
    const ExprId b = exp_of_log(pool, p->base, depth + 1);
    const ExprId x = exp_of_log(pool, p->exp, depth + 1);
    return pool.pow(b, x);
  }
  return e;
}

LimitValue one_sided(ExprId expr, ExprId var, ExprId point, int side, ExprPool& pool, uint64_t ceiling) {
  const ExprId t = pool.symbol("__lt_inf", Domain::Positive);
  ExprId image;
  if (is_pos_infinity(pool, point)) {
    image = t;
  } else if (is_neg_infinity(pool, point)) {
    image = pool.mul({pool.integer_i32(-1), t});
  } else {
    const ExprId inv = pool.pow(t, pool.integer_i32(-1));
    const ExprId step = side > 0 ? inv : pool.mul({pool.integer_i32(-1), inv});
    image = pool.add({point, step});
  }
  SubsMap m;
  m.insert_or_assign(var, image);
  Gruntz g(pool, t, ceiling);
  return g.limit_at_infinity(subs(expr, m, pool));
}

ExprId value_expr(const LimitValue& v, ExprPool& pool) {
  switch (v.kind) {
    case LimitValue::Kind::PosInf: return pool.pos_infinity();
    case LimitValue::Kind::NegInf: return neg_infinity(pool);
    case LimitValue::Kind::Finite: return v.value;
  }
  return v.value;
}

bool same_value(const LimitValue& a, const LimitValue& b, ExprPool& pool) {
  if (a.kind != b.kind) return false;
  if (a.kind != LimitValue::Kind::Finite) return true;
  if (a.value == b.value) return true;
  const ExprId diff = simplify(pool.add({a.value, pool.mul({pool.integer_i32(-1), b.value})}), pool).value;
  return is_integer_value(pool, diff, 0);
}

std::expected<ExprId, LimitError> compute(ExprId expr, ExprId var, ExprId point, LimitDirection dir, ExprPool& pool,
                                          uint64_t ceiling) {
  try {
    const bool at_infinity = is_pos_infinity(pool, point) || is_neg_infinity(pool, point);
    LimitValue v;
    if (at_infinity || dir != LimitDirection::TwoSided) {
      v = one_sided(expr, var, point, dir == LimitDirection::Minus ? -1 : 1, pool, ceiling);
    } else {
      // Where f has no real values on one side, the limit is that over the
      // side where it has them.
      auto side = [&](int s) -> std::optional<LimitValue> {
        try {
          return one_sided(expr, var, point, s, pool, ceiling);
        } catch (const GruntzFail& f) {
          if (f.kind == GruntzFail::Kind::NotComputable && f.detail.starts_with("not real")) return std::nullopt;
          throw;
        }
      };
      const std::optional<LimitValue> right_side = side(1), left_side = side(-1);
      if (!right_side && !left_side) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
      const LimitValue right = right_side ? *right_side : *left_side, left = left_side ? *left_side : *right_side;
      if (!same_value(left, right, pool)) {
        if (left.kind != LimitValue::Kind::Finite || right.kind != LimitValue::Kind::Finite)
          return std::unexpected(LimitError{LimitError::Kind::TwoSidedPole, {}});
        return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
      }
      v = right;
    }
    ExprId w = value_expr(v, pool);
    if (v.kind == LimitValue::Kind::Finite) w = simplify(exp_of_log(pool, simplify(w, pool).value), pool).value;
    if (has_literal_zero_division(pool, w)) return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    if (!at_infinity && !limit_numeric_check(expr, var, point, dir, w, pool))
      return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    return w;
  } catch (const GruntzFail& f) {
    switch (f.kind) {
      case GruntzFail::Kind::DepthExceeded: return std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
      case GruntzFail::Kind::Diff: return std::unexpected(LimitError{LimitError::Kind::Diff, f.detail});
      case GruntzFail::Kind::NotComputable: return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
    }
  } catch (const BudgetExhausted& b) {
    t_parked = b.error;
    return std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  } catch (const SeriesCeilingHit&) {
    return std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
  }
  return std::unexpected(LimitError{LimitError::Kind::NotComputable, {}});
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
    t_work = {true, pool.len()};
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
  if (!r) {
    if (t_parked || pool.len() > ceiling) {
      r = std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
    } else if (auto b = budget_charge(); !b || is_cancelled()) {
      t_parked = b ? BudgetError{BudgetError::Cancelled{}} : b.error();
      r = std::unexpected(LimitError{LimitError::Kind::DepthExceeded, {}});
    }
  }
  if (outermost) t_work.active = false;
  return r;
}

}  // namespace quorvane
