#include "derivative/dependence.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <absl/container/inlined_vector.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/dag_walk.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

bool zero_literal(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) == 0;
  return false;
}

bool positive_number(const ExprData& d) {
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) > 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) > 0;
  return false;
}

}  // namespace

Dependence::Dependence(std::span<const ExprId> vars, ExprPool& pool)
    : vars_(vars.begin(), vars.end()), vanishes_(pool) {
  constexpr size_t kFewVariables = 8;
  if (vars_.size() > kFewVariables) var_set_.insert(vars_.begin(), vars_.end());
  // Every variable the expression holds gets its sample values.
  for (SamplePair& pair : samples_) {
    pair.here.reserve(vars_.size());
    pair.moved.reserve(vars_.size());
  }
}

std::optional<Dependence::Facts> Dependence::known_private(ExprId id) const {
  auto it = sparse_.find(id);
  if (it == sparse_.end()) return std::nullopt;
  return it->second;
}

void Dependence::remember(ExprId id, Facts f) {
  if (ExprPool::is_private(id)) {
    sparse_.insert_or_assign(id, f);
    return;
  }
  uint8_t& b = dense_.at(raw(id));
  b = uint8_t((b & kLarge) | kKnown | (f.depends ? kDepends : 0) | (f.zero ? kZero : 0));
}

Dependence::Facts Dependence::finish(ExprId id, bool child_depends, ExprPool& pool) {
  Facts f;
  f.depends = child_depends || is_var(id);
  const ExprData& d = pool.node(id);
  // Every node's children finish before it: an argument's symbols have sample values.
  if (std::holds_alternative<node::Symbol>(d)) bind_symbol(id);
  f.zero = zero_literal(d);
  auto zero_child = [&](ExprId c) { return known(c).value().zero; };
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    f.zero = std::any_of(m->children.begin(), m->children.end(), zero_child);
  } else if (const auto* p = std::get_if<node::Pow>(&d)) {
    if (positive_number(pool.node(p->exp))) {
      const ExprId base = p->base;
      // Below an exponent under 1 the power rule divides by the base: a base
      // that only simplifies to zero (y − y) is caught here too.
      const bool fractional = !std::holds_alternative<node::Integer>(pool.node(p->exp));
      f.zero = zero_child(base) || (f.depends && fractional && vanishes_(base));
    }
  } else if (const auto* fn = std::get_if<node::Func>(&d); fn && pool.head(id) == Head::sqrt && fn->args.size() == 1) {
    const ExprId arg = fn->args[0];
    f.zero = zero_child(arg) || (f.depends && vanishes_(arg));
  } else if (fn && child_depends) {
    // An argument that is zero or free of the variables once simplified (the
    // parameter m = y³ − y³ of EllipticF(y, m), the y − y of acos(cos(y − y)),
    // the cos y − cos y + 1 of acos(cos y − cos y + 1)) does not move: the
    // chain rule drops its partial, which may be undefined there (∂F/∂m has
    // 1/m, acos′ has 1/√(1 − u²) at 1), as it drops the partial of a literal 0.
    bool moving = false;
    for (ExprId a : fn->args) {
      if (!known(a).value().depends) continue;
      // Along a deep chain of one-argument calls each level would simplify
      // all below it again; an argument that cancels is written small.
      const bool look = !moves_with_its_argument(a, pool) && !needs_no_zero_test(a, fn->args.size() > 1, pool);
      if (look && vanishes_(a)) {
        remember(a, Facts{false, true});
      } else if (look && settles(a, pool)) {
        remember(a, Facts{false, false});
      } else {
        moving = true;
        moving_.insert(a);
      }
    }
    f.depends = moving || is_var(id);
  }
  if (f.zero) f.depends = false;
  return f;
}

bool Dependence::small_argument(ExprId arg, const ExprPool& pool) {
  constexpr size_t kMaxNodes = 64;
  // Asked at most calls along the expression: the few distinct nodes met are
  // kept in a small open-addressed table on the stack, no set is allocated.
  constexpr uint32_t kEmpty = ~uint32_t(0);  // no id: the largest stays unused
  std::array<uint32_t, 4 * kMaxNodes> seen;
  seen.fill(kEmpty);
  auto insert = [&](ExprId id) {
    for (size_t i = (raw(id) * 0x9e3779b1u) >> 24;; i = (i + 1) % seen.size()) {
      if (seen[i] == raw(id)) return false;
      if (seen[i] == kEmpty) {
        seen[i] = raw(id);
        return true;
      }
    }
  };
  insert(arg);
  size_t count = 1;
  absl::InlinedVector<ExprId, kMaxNodes> stack{arg};
  bool over = noted_large(arg);
  while (!stack.empty() && !over) {
    const ExprId e = stack.back();
    stack.pop_back();
    for_each_child(pool.node(e), Children::All, [&](ExprId c) {
      if (over || !insert(c)) return;
      over = count == kMaxNodes || noted_large(c);
      ++count;
      stack.push_back(c);
    });
  }
  if (over && !ExprPool::is_private(arg)) dense_.at(raw(arg)) |= kLarge;
  return !over;
}

void Dependence::bind_symbol(ExprId symbol) {
  // Values spread over each pair's range, away from the integers and from
  // each other; each variable moves by a step of its own.
  const double spread = std::fmod(0.6180339887498949 * double(bound_symbols_ + 1), 1.0);
  const double step = std::fmod(0.7548776662466927 * double(bound_symbols_ + 1), 1.0);
  ++bound_symbols_;
  const bool var = is_var(symbol);
  for (SamplePair& pair : samples_) {
    const double v = pair.from + pair.width * spread;
    pair.here.emplace(symbol, v);
    pair.moved.emplace(symbol, var ? v + pair.width * (0.25 + 0.25 * step) : v);
  }
}

namespace {

// Functions that are constant on no interval: f(u) moves wherever u does.
bool nowhere_constant(Head h) {
  switch (h) {
    case Head::sin: case Head::cos: case Head::tan: case Head::exp: case Head::log: case Head::sqrt:
    case Head::sinh: case Head::cosh: case Head::tanh: case Head::asin: case Head::acos: case Head::atan:
    case Head::asinh: case Head::acosh: case Head::atanh: case Head::erf: case Head::cbrt:
      return true;
    default:
      return false;
  }
}

// Far above what rounding leaves of a constant of moderate size computed two ways.
bool apart(double gap, double a, double b) { return gap > 1e-6 * std::max({1.0, a, b}); }

bool complex_apart(ExprId arg, const F64Bindings& here, const F64Bindings& moved, const ExprPool& pool) {
  auto at = [&](const F64Bindings& point) {
    ComplexBindings c;
    for (const auto& [symbol, v] : point) c.emplace(symbol, ComplexF64{v, 0});
    return evaluate_complex(arg, pool, c);
  };
  const auto u = at(here), w = at(moved);
  return u && w && apart(std::hypot(u->re - w->re, u->im - w->im), std::hypot(u->re, u->im), std::hypot(w->re, w->im));
}

// Enclosures at the two points that do not meet.
bool enclosures_apart(ExprId arg, const F64Bindings& here, const F64Bindings& moved, const ExprPool& pool) {
  constexpr uint32_t kBallPrecision = 256;
  auto at = [&](const F64Bindings& point) {
    IntervalEnv env(kBallPrecision);
    for (const auto& [symbol, v] : point) env.bind(symbol, ArbBall::exact(kBallPrecision, v));
    return interval_eval(env, arg, pool);
  };
  const std::optional<ArbBall> u = at(here), w = at(moved);
  if (!u || !w) return false;
  const ArbBall gap = ArbBall::sub(*u, *w);
  // Read in MPFR: the values are past the range of a double.
  return mpfr_number_p(gap.mid.get()) && mpfr_number_p(gap.rad.get()) && !gap.contains_zero();
}

}  // namespace

bool Dependence::moves_with_its_argument(ExprId arg, const ExprPool& pool) const {
  const auto* call = std::get_if<node::Func>(&pool.node(arg));
  return call && call->args.size() == 1 && nowhere_constant(pool.head(arg)) && moving_.contains(call->args[0]);
}

bool Dependence::needs_no_zero_test(ExprId arg, bool any_size, const ExprPool& pool) {
  budget_poll();
  // A large argument of a call of one argument is not simplified whatever its
  // samples say: it needs no sample either. Evaluating it would cost its size
  // at every such call along the expression, and most calls are of this kind.
  if (!any_size && !small_argument(arg, pool)) return true;
  // Values at the points of each pair, kept from one argument to the next.
  std::array<std::optional<std::pair<double, double>>, kSamplePairs> values;
  for (size_t k = 0; k < kSamplePairs; ++k) {
    SamplePair& pair = samples_[k];
    const std::optional<double> a = eval_f64_node(arg, pair.here, pool, pair.here_values);
    const std::optional<double> b = eval_f64_node(arg, pair.moved, pool, pair.moved_values);
    if (!a || !b) continue;
    if (std::isfinite(*a) && std::isfinite(*b) && apart(std::fabs(*a - *b), std::fabs(*a), std::fabs(*b))) return true;
    values[k] = std::pair{*a, *b};
  }
  for (size_t k = 0; k < kSamplePairs; ++k) {
    if (!values[k]) continue;
    const auto [a, b] = *values[k];
    const SamplePair& pair = samples_[k];
    // A logarithm or a root met a negative number; or a value passed the
    // range of a double, or the variables moved it by less than a double
    // resolves (x + e¹⁰⁰).
    if (std::isnan(a) || std::isnan(b) ? complex_apart(arg, pair.here, pair.moved, pool)
                                       : enclosures_apart(arg, pair.here, pair.moved, pool))
      return true;
  }
  return false;
}

bool Dependence::settles(ExprId arg, ExprPool& pool) {
  if (pool.kind(arg) == NodeKind::Symbol) return false;
  const ExprId s = simplify(arg, pool).value;
  return !walk_dag(s, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (is_var(e)) return true;
    for_each_child(d, Children::All, enter);
    return false;
  });
}

Dependence::Frame Dependence::frame(ExprId id, const ExprPool& pool) {
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Add: return {id, &std::get<node::Add>(n).children, {}};
    case NodeKind::Mul: return {id, &std::get<node::Mul>(n).children, {}};
    case NodeKind::Func: return {id, &std::get<node::Func>(n).args, {}};
    case NodeKind::Predicate: return {id, &std::get<node::Predicate>(n).args, {}};
    default: return {id, nullptr, children(n, Children::All)};
  }
}

bool Dependence::depends(ExprId e, ExprPool& pool) {
  if (auto f = known(e)) return f->depends;
  std::vector<Frame>& stack = stack_;
  stack.clear();
  stack.push_back(frame(e, pool));
  while (true) {
    Frame& top = stack.back();
    // Every child is visited (no early exit): a product's zero factor may come
    // after a factor that holds the variable.
    if (top.next < top.size()) {
      ExprId c = top[top.next++];
      if (auto f = known(c)) {
        top.found = top.found || f->depends;
      } else {
        budget_poll();
        stack.push_back(frame(c, pool));
      }
      continue;
    }
    const ExprId id = top.id;
    const bool child_depends = top.found;
    stack.pop_back();
    const Facts f = finish(id, child_depends, pool);
    remember(id, f);
    if (stack.empty()) return f.depends;
    stack.back().found = stack.back().found || f.depends;
  }
}

}  // namespace quorvane
