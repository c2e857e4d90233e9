#include "calculus/limit_squeeze.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

#include "calculus/at_infinity.hpp"
#include "calculus/coef.hpp"
#include "kernel/structural.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The side of 0 the variable keeps on the approach: whether it is positive
// there (x -> +oo, x -> 0+, x -> a > 0), which makes its real powers real.
bool var_positive_on_approach(ExprPool& pool, const LimitProblem& p) {
  if (is_pos_infinity(pool, p.point)) return true;
  if (is_infinite_value(pool, p.point)) return false;
  const std::optional<int> a = decided_sign(p.point, pool);
  if (!a) return false;
  return *a > 0 || (*a == 0 && p.dir == LimitDirection::Plus);
}

// The two tests below read an expression with a depth budget; each (node,
// depth) is answered once, so shared levels cost their count, not their paths.
struct ApproachWalk {
  ExprPool& pool;
  ExprId var;
  bool var_positive;
  absl::flat_hash_map<std::tuple<ExprId, unsigned, bool>, bool> known{};

  bool real(ExprId u, unsigned depth) { return memoized(u, depth, false); }
  bool positive(ExprId u, unsigned depth) { return memoized(u, depth, true); }

  bool memoized(ExprId u, unsigned depth, bool positive_test) {
    const auto key = std::tuple{u, depth, positive_test};
    if (auto it = known.find(key); it != known.end()) return it->second;
    const bool v = positive_test ? positive_here(u, depth) : real_here(u, depth);
    known.emplace(key, v);
    return v;
  }

  // Whether u > 0 wherever it is defined near the point: the variable where it
  // is positive, positive constants and parameters, exp of a real argument, and
  // sums, products, rational powers and square roots of such.
  bool positive_here(ExprId u, unsigned depth) {
    if (depth > 64) return false;
    if (u == var) return var_positive;
    if (is_free_of(u, var, pool)) {
      if (is_number_constant(u, pool)) return decided_sign(u, pool) == 1;
      if (auto* s = std::get_if<node::Symbol>(&pool.node(u))) return s->domain == Domain::Positive && !is_pos_infinity(pool, u);
    }
    const ExprData d = pool.get(u);
    auto all = [&](const std::vector<ExprId>& kids) {
      return std::ranges::all_of(kids, [&](ExprId k) { return positive(k, depth + 1); });
    };
    if (auto* a = std::get_if<node::Add>(&d)) return all(a->children);
    if (auto* m = std::get_if<node::Mul>(&d)) return all(m->children);
    if (auto* p = std::get_if<node::Pow>(&d)) return number_value(pool, p->exp) && positive(p->base, depth + 1);
    if (auto* f = std::get_if<node::Func>(&d)) {
      if (f->args.size() != 1) return false;
      if (pool.head(u) == Head::exp) return real(f->args[0], depth + 1);
      if (pool.head(u) == Head::sqrt) return positive(f->args[0], depth + 1);
    }
    return false;
  }

  // Whether u is real at every value of var near the point, on the side
  // approached, where it is defined: built from var, real constants and
  // parameters not declared complex by sums, products, integer powers, real
  // powers, square roots and logarithms of positive parts, and functions real
  // on the whole real line. sin(sqrt x) is bounded only where sqrt x is real.
  bool real_here(ExprId u, unsigned depth) {
    if (depth > 64) return false;
    if (u == var) return true;
    if (is_free_of(u, var, pool)) {
      if (is_number_constant(u, pool)) return constant_is_real(u, pool) == true;
      if (auto* s = std::get_if<node::Symbol>(&pool.node(u))) return s->domain != Domain::Complex && !is_pos_infinity(pool, u);
    }
    const ExprData d = pool.get(u);
    auto all = [&](const std::vector<ExprId>& kids) {
      return std::ranges::all_of(kids, [&](ExprId k) { return real(k, depth + 1); });
    };
    if (auto* a = std::get_if<node::Add>(&d)) return all(a->children);
    if (auto* m = std::get_if<node::Mul>(&d)) return all(m->children);
    if (auto* p = std::get_if<node::Pow>(&d)) {
      const std::optional<mpq_class> k = number_value(pool, p->exp);
      if (k && k->get_den() == 1) return real(p->base, depth + 1);
      return k && positive(p->base, depth + 1);
    }
    if (auto* f = std::get_if<node::Func>(&d)) {
      switch (pool.head(u)) {
        case Head::exp: case Head::sin: case Head::cos: case Head::atan: case Head::sinh: case Head::cosh:
        case Head::tanh: case Head::erf: case Head::cbrt:
          return all(f->args);
        case Head::log: case Head::sqrt:
          return f->args.size() == 1 && positive(f->args[0], depth + 1);
        default: return false;
      }
    }
    return false;
  }
};

bool real_on_approach(ExprPool& pool, ExprId u, ExprId var, bool var_positive) {
  return ApproachWalk{pool, var, var_positive}.real(u, 0);
}

// f(u) with f bounded on the real line and u real on the approach, or a
// positive integer power of one.
bool is_bounded_factor(ExprPool& pool, ExprId e, ExprId var, bool var_positive) {
  if (auto* p = std::get_if<node::Pow>(&pool.node(e))) {
    auto k = number_value(pool, p->exp);
    return k && k->get_den() == 1 && sgn(*k) > 0 && is_bounded_factor(pool, p->base, var, var_positive);
  }
  auto* f = std::get_if<node::Func>(&pool.node(e));
  if (!f || f->args.size() != 1) return false;
  const AtInfinityRow* row = at_infinity_row(f->name);
  return row && row->bounded && real_on_approach(pool, f->args[0], var, var_positive);
}

struct Range {
  double lo, hi;
};

// Rounding of double arithmetic pushed outwards, so that a range holds the
// true values of what it bounds.
Range widened(double lo, double hi) {
  const double pad_lo = 1e-12 * std::fabs(lo) + 1e-300, pad_hi = 1e-12 * std::fabs(hi) + 1e-300;
  return {lo - pad_lo, hi + pad_hi};
}

// A finite range of e's real values wherever the variable goes: constants,
// sin and cos (of a real argument) and the other functions bounded on the
// real line with known bounds, and sums, products and integer powers of such.
std::optional<Range> real_range(ExprPool& pool, ExprId e, ExprId var, bool var_positive, unsigned depth = 0) {
  if (depth > 64) return std::nullopt;
  if (is_free_of(e, var, pool)) {
    if (!is_number_constant(e, pool)) return std::nullopt;
    const auto bounds = constant_bounds(e, pool);
    if (!bounds || !std::isfinite(bounds->first) || !std::isfinite(bounds->second)) return std::nullopt;
    return Range{bounds->first, bounds->second};
  }
  const ExprData d = pool.get(e);
  if (auto* f = std::get_if<node::Func>(&d)) {
    if (f->args.size() != 1 || !real_on_approach(pool, f->args[0], var, var_positive)) return std::nullopt;
    switch (pool.head(e)) {
      case Head::sin: case Head::cos: case Head::tanh: case Head::erf: return Range{-1, 1};
      case Head::atan: return widened(-std::numbers::pi / 2, std::numbers::pi / 2);
      default: return std::nullopt;
    }
  }
  auto combine = [&](const std::vector<ExprId>& kids, bool sum) -> std::optional<Range> {
    Range acc = sum ? Range{0, 0} : Range{1, 1};
    for (ExprId k : kids) {
      const std::optional<Range> r = real_range(pool, k, var, var_positive, depth + 1);
      if (!r) return std::nullopt;
      if (sum) {
        acc = widened(acc.lo + r->lo, acc.hi + r->hi);
      } else {
        const double c[] = {acc.lo * r->lo, acc.lo * r->hi, acc.hi * r->lo, acc.hi * r->hi};
        acc = widened(*std::min_element(std::begin(c), std::end(c)), *std::max_element(std::begin(c), std::end(c)));
      }
    }
    return acc;
  };
  if (auto* a = std::get_if<node::Add>(&d)) return combine(a->children, true);
  if (auto* m = std::get_if<node::Mul>(&d)) return combine(m->children, false);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    const std::optional<mpq_class> k = number_value(pool, p->exp);
    if (!k || k->get_den() != 1 || !mpz_fits_slong_p(k->get_num_mpz_t())) return std::nullopt;
    const long n = k->get_num().get_si();
    const std::optional<Range> b = real_range(pool, p->base, var, var_positive, depth + 1);
    if (!b || n > 64 || n < -64) return std::nullopt;
    Range r = *b;
    if (n < 0) {
      if (r.lo <= 0 && r.hi >= 0) return std::nullopt;  // a pole inside the range
      r = widened(1 / r.hi, 1 / r.lo);
    }
    const long m = n < 0 ? -n : n;
    const double a = std::pow(r.lo, double(m)), c = std::pow(r.hi, double(m));
    if (m % 2 == 0 && r.lo < 0 && r.hi > 0) return widened(0, std::max(a, c));
    return widened(std::min(a, c), std::max(a, c));
  }
  return std::nullopt;
}

}  // namespace

bool real_on_the_approach(ExprPool& pool, ExprId u, const LimitProblem& p) {
  return real_on_approach(pool, u, p.var, var_positive_on_approach(pool, p));
}

LimitOutcome bounded_base_power_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto* w = std::get_if<node::Pow>(&pool.node(p.expr));
  if (!w || is_free_of(w->base, p.var, pool) || is_free_of(w->exp, p.var, pool)) return LimitOutcome::declined();
  const ExprId base = w->base, exponent = w->exp;
  const std::optional<Range> r = real_range(pool, base, p.var, var_positive_on_approach(pool, p));
  if (!r || !(r->lo > 0) || !std::isfinite(r->hi)) return LimitOutcome::declined();
  const LimitOutcome le = limit_core(p.with(exponent, p.depth + 1), ctx);
  if (le.kind == LimitOutcome::Kind::Failed && le.error.kind == LimitError::Kind::DepthExceeded) return le;
  if (!le.is_value()) return LimitOutcome::declined();
  if (!is_infinite_value(pool, le.value)) {
    const std::optional<mpq_class> v = number_value(pool, le.value);
    return v && sgn(*v) == 0 ? LimitOutcome::of(pool.integer_i32(1)) : LimitOutcome::declined();
  }
  // b^e = exp(e log b) with log b of one strict sign on the whole range.
  const int log_sign = r->lo > 1 ? 1 : r->hi < 1 ? -1 : 0;
  if (log_sign == 0) return LimitOutcome::declined();
  const int s = log_sign * (is_pos_infinity(pool, le.value) ? 1 : -1);
  return LimitOutcome::of(s > 0 ? pool.pos_infinity() : pool.integer_i32(0));
}

LimitOutcome bounded_times_vanishing_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto* m = std::get_if<node::Mul>(&pool.node(p.expr));
  if (!m) return LimitOutcome::declined();
  const bool var_pos = var_positive_on_approach(pool, p);
  std::vector<ExprId> bounded, rest;
  for (ExprId f : m->children)
    (!is_free_of(f, p.var, pool) && is_bounded_factor(pool, f, p.var, var_pos) ? bounded : rest).push_back(f);
  if (bounded.empty()) return LimitOutcome::declined();
  // Every factor bounded (sin(1/x)·atan x): one of them may be the one that vanishes.
  const size_t tries = rest.empty() ? bounded.size() : 1;
  for (size_t i = 0; i < tries; ++i) {
    std::vector<ExprId> vanishing = rest;
    if (rest.empty()) vanishing.push_back(bounded[i]);
    const ExprId r = vanishing.size() == 1 ? vanishing[0] : pool.mul(std::move(vanishing));
    const LimitOutcome o = limit_core(p.with(r, p.depth + 1), ctx);
    if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
    if (!o.is_value()) continue;
    const auto v = number_value(pool, o.value);
    if (v && sgn(*v) == 0) return LimitOutcome::of(pool.integer_i32(0));
  }
  return LimitOutcome::declined();
}

}  // namespace quorvane
