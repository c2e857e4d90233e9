#include "solver/transcendental.hpp"

#include <absl/container/flat_hash_set.h>
#include <mpfr.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/numbers.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "solver/constant_fold.hpp"
#include "solver/transcendental_analysis.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::solver {

namespace {

constexpr const char* kInverseTrig[] = {"asin", "acos", "atan"};

void dedupe(std::vector<HeadOccurrence>& heads) {
  std::vector<HeadOccurrence> out;
  for (const auto& h : heads)
    if (std::none_of(out.begin(), out.end(), [&](const HeadOccurrence& o) { return o.node == h.node; })) out.push_back(h);
  heads = std::move(out);
}

ExprId minus(ExprId e, ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({m1, e});
}

// The u with c·u + d = 0: exact when both are rational constants, else raw.
LinearValue linear_value(ExprId c, ExprId d, ExprPool& pool) {
  auto cq = eval_rational_constant(c, pool);
  auto dq = eval_rational_constant(d, pool);
  if (cq && dq && *cq != 0) return {pool.from_rational(-*dq / *cq), c, d};
  const ExprId neg_d = minus(d, pool);
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.intern(node::Pow{c, m1});
  return {pool.mul({neg_d, inv}), c, d};
}

// x with a·x + b = f, raw: (f + (−1)·b)·a^(−1).
ExprId invert_affine(ExprId a, ExprId b, ExprId f, ExprPool& pool) {
  const ExprId neg_b = minus(b, pool);
  const ExprId num = pool.add({f, neg_b});
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.pow(a, m1);
  return pool.mul({num, inv});
}

// Where an exact constant lies, decided on its enclosures at growing
// precision: `side` answers true (inside), false (outside) or nothing (the
// ball straddles a bound). A value holding a symbol other than pi is
// Parametric. A constant that no enclosure up to kLastPrec bits places is
// on a bound when `on_bound` shows it (the bound's gap simplifies to 0, and
// the ranges are closed), else Undecided (it has no real ball, or equals a
// bound in a way the simplifier does not see).
constexpr uint32_t kFirstPrec = 64, kLastPrec = uint32_t(1) << 14;

bool simplifies_to_zero(ExprId e, ExprPool& pool) {
  return small_enough_to_simplify(e, pool) && is_zero_value(simplify(e, pool).value, pool);
}

template <class Side, class OnBound>
RangeVerdict decide_constant(ExprId value, ExprPool& pool, Side side, OnBound on_bound) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(value, pool, symbols);
  const ExprId pi = pi_symbol(pool);
  if (std::any_of(symbols.begin(), symbols.end(), [&](ExprId s) { return s != pi; })) return RangeVerdict::Parametric;
  for (uint32_t prec = kFirstPrec; prec <= kLastPrec; prec *= 2) {
    budget_poll();
    IntervalEnv env(prec);
    env.bind(pi, ArbBall::pi(prec));
    const std::optional<ArbBall> v = interval_eval(env, value, pool);
    if (!v) continue;
    if (const std::optional<bool> inside = side(*v, prec)) return *inside ? RangeVerdict::Inside : RangeVerdict::Outside;
  }
  return on_bound() ? RangeVerdict::Inside : RangeVerdict::Undecided;
}

bool mentions(ExprId e, ExprId target, const ExprPool& pool) { return e == target || contains_subterm(e, target, pool, 0); }

std::optional<std::vector<ExprId>> trig_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_trig_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_trig__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, u, pool);
  if (!form) return std::nullopt;
  if (auto cf = linear_in_var(form->coefficient, var, pool)) {
    if (!is_zero_value(cf->coefficient, pool)) return std::nullopt;
  } else if (mentions(form->coefficient, var, pool)) {
    return std::nullopt;
  }
  if (!independent_of_var(form->rest, var, pool)) return std::nullopt;
  if (is_zero_value(form->coefficient, pool)) return std::nullopt;
  const LinearValue v = linear_value(form->coefficient, form->rest, pool);
  switch (trig_value_in_domain(h.tag, v, pool)) {
    case RangeVerdict::Outside: return std::vector<ExprId>{};
    case RangeVerdict::Undecided: return std::nullopt;
    default: break;
  }
  const ExprId f = pool.func(kInverseTrig[h.tag], {v.value});
  return std::vector<ExprId>{invert_affine(g->coefficient, g->rest, f, pool)};
}

std::optional<std::vector<ExprId>> lambert_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g || is_zero_value(g->coefficient, pool)) return std::nullopt;
  const ExprId w = pool.symbol("__e_lambert__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, w, pool);
  if (!replaced) return std::nullopt;
  auto form = linear_in_placeholder(*replaced, w, pool);
  if (!form) return std::nullopt;
  if (!independent_of_var(form->rest, var, pool) || depends_on(form->coefficient, w, pool, 0)) return std::nullopt;
  auto k = rational_ratio(form->coefficient, h.argument, var, pool);
  if (!k || depends_on(*k, var, pool, 0) || is_zero_value(*k, pool)) return std::nullopt;
  const LinearValue v = linear_value(*k, form->rest, pool);
  switch (lambert_value_in_domain(v, pool)) {
    case RangeVerdict::Outside: return std::vector<ExprId>{};
    case RangeVerdict::Undecided: return std::nullopt;
    default: break;
  }
  const ExprId f = pool.func("lambert_w", {v.value});
  return std::vector<ExprId>{invert_affine(g->coefficient, g->rest, f, pool)};
}

std::optional<std::vector<ExprId>> polynomial_route(ExprPool& pool, ExprId expr, ExprId var) {
  std::vector<HeadOccurrence> heads;
  if (!collect_exp_log_heads(expr, var, pool, 0, heads)) return std::nullopt;
  dedupe(heads);
  if (heads.size() != 1) return std::nullopt;
  const HeadOccurrence h = heads[0];
  auto g = linear_in_var(h.argument, var, pool);
  if (!g) return std::nullopt;
  const ExprId u = pool.symbol("__u_kernel__", Domain::Real);
  auto replaced = replace_subexpr(expr, h.node, u, pool);
  if (!replaced || mentions(*replaced, var, pool) || mentions(*replaced, h.node, pool)) return std::nullopt;
  CoefficientMap map;
  if (!accumulate_polynomial(*replaced, u, mpq_class(1), pool, 0, map)) return std::nullopt;
  std::erase_if(map, [](const auto& dc) { return dc.second == 0; });
  const uint32_t D = map.empty() ? 0 : map.rbegin()->first;
  if (D > 2) return std::nullopt;
  std::vector<mpq_class> c(D + 1, mpq_class(0));
  for (const auto& [d, q] : map) c[d] = q;
  size_t r = 0;
  for (size_t i = c.size(); i-- > 0;)
    if (c[i] != 0) {
      r = i;
      break;
    }
  std::vector<mpq_class> roots;
  if (r == 1) {
    roots.push_back(-c[0] / c[1]);
  } else if (r == 2) {
    const mpq_class disc = c[1] * c[1] - (4 * c[2]) * c[0];
    if (disc >= 0) {
      if (!mpz_perfect_square_p(disc.get_num_mpz_t()) || !mpz_perfect_square_p(disc.get_den_mpz_t())) return std::nullopt;
      mpq_class s;
      mpz_sqrt(s.get_num_mpz_t(), disc.get_num_mpz_t());
      mpz_sqrt(s.get_den_mpz_t(), disc.get_den_mpz_t());
      s.canonicalize();
      const mpq_class r1 = (-c[1] + s) / (2 * c[2]), r2 = (-c[1] - s) / (2 * c[2]);
      roots.push_back(r1);
      if (r2 != r1) roots.push_back(r2);
    }
  }
  std::vector<ExprId> out;
  for (const mpq_class& rho : roots) {
    const bool is_log = h.tag == 1;
    if (!is_log && rho <= 0) continue;
    const ExprId n = pool.from_rational(rho);
    const ExprId f = pool.func(is_log ? "exp" : "log", {n});
    out.push_back(invert_affine(g->coefficient, g->rest, f, pool));
  }
  return out;
}

}  // namespace

RangeVerdict trig_value_in_domain(int kind, const LinearValue& value, ExprPool& pool) {
  if (auto q = eval_rational_constant(value.value, pool)) {
    if (kind == 2) return RangeVerdict::Inside;
    // Exact: sin x = 1 + 10^-30 has no real solution.
    return abs(*q) <= 1 ? RangeVerdict::Inside : RangeVerdict::Outside;
  }
  const auto side = [&](const ArbBall& v, uint32_t) -> std::optional<bool> {
    if (kind == 2) return true;
    const Mpfr lo = v.lo(), hi = v.hi();
    if (mpfr_cmp_si(lo.get(), -1) >= 0 && mpfr_cmp_si(hi.get(), 1) <= 0) return true;
    if (mpfr_cmp_si(lo.get(), 1) > 0 || mpfr_cmp_si(hi.get(), -1) < 0) return false;
    return std::nullopt;
  };
  // v = ±1 ⇔ d ± c = 0, read from c and d: the quotient hides the
  // cancellation from the simplifier.
  const auto on_bound = [&] {
    if (kind == 2) return false;
    if (simplifies_to_zero(pool.add({value.rest, value.coefficient}), pool)) return true;
    return simplifies_to_zero(pool.add({value.rest, minus(value.coefficient, pool)}), pool);
  };
  return decide_constant(value.value, pool, side, on_bound);
}

RangeVerdict lambert_value_in_domain(const LinearValue& value, ExprPool& pool) {
  if (auto q = eval_rational_constant(value.value, pool); q && *q >= 0) return RangeVerdict::Inside;
  // v ≥ −1/e ⇔ e·v + 1 ≥ 0; −1/e is irrational, so a rational v is always
  // told apart from it.
  const auto side = [](const ArbBall& v, uint32_t prec) -> std::optional<bool> {
    auto e = ArbBall::small_int(prec, 1).exp();
    if (!e) return std::nullopt;
    const ArbBall w = ArbBall::add(ArbBall::mul(*e, v), ArbBall::small_int(prec, 1));
    if (mpfr_sgn(w.lo().get()) >= 0) return true;
    if (mpfr_sgn(w.hi().get()) < 0) return false;
    return std::nullopt;
  };
  // v = −1/e ⇔ e·d = c.
  const auto on_bound = [&] {
    const ExprId e = pool.func("exp", {pool.integer_i32(1)});
    const ExprId ed = pool.mul({e, value.rest});
    return simplifies_to_zero(pool.add({ed, minus(value.coefficient, pool)}), pool);
  };
  return decide_constant(value.value, pool, side, on_bound);
}

std::optional<std::vector<ExprId>> solve_transcendental(ExprPool& pool, ExprId expr, ExprId var) {
  // The routes expand the arguments of the functions they invert.
  require_expandable(pool, expr, {var});
  expr = fold_rational_constants(expr, pool);
  if (auto r = trig_route(pool, expr, var)) return r;
  if (auto r = lambert_route(pool, expr, var)) return r;
  return polynomial_route(pool, expr, var);
}

}  // namespace quorvane::solver
