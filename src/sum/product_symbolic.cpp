/*
 * Handles product terms whose linear factors have offsets containing other symbols, such as (k +
 * a)/(k + b). symbolic_linear_factors walks the term through products and integer powers, carrying
 * the multiplicity down and sorting the pieces into constants and linear factors.
 * symbolic_factor_product then turns that record into gamma functions, as a quotient when a lower
 * bound is given and as a single gamma otherwise. It does not look for poles, so a caller with
 * known bounds has to do that first.
 */
#include "sum/product_symbolic.hpp"

#include <limits>

#include "budget/budget.hpp"
#include "kernel/structural.hpp"
#include "sum/product_definite.hpp"
#include "sum/product_term.hpp"

namespace quorvane {

namespace {

// The slope α of a term c·k (c a rational constant), none for other terms.
std::optional<mpq_class> slope_of(const ExprPool& pool, ExprId e, ExprId k) {
  // Multiplies the rational factors around a single k, so 3·k·(1/2) has slope 3/2.
  if (e == k) return mpq_class(1);
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return std::nullopt;
  mpq_class c = 1;
  bool seen = false;
  for (ExprId f : m->children) {
    // A second k is not skipped and must then pass as a rational, which it cannot, so k·k has no
    // slope.
    if (f == k && !seen) {
      seen = true;
      continue;
    }
    auto v = expr_as_rational(f, pool);
    if (!v) return std::nullopt;
    c *= *v;
  }
  if (!seen) return std::nullopt;
  return c;
}

// f = α·k + β with α a nonzero rational and β free of k, as (α, β).
std::optional<std::pair<mpq_class, ExprId>> linear_in(ExprPool& pool, ExprId f, ExprId k) {
  // An expression that is not a sum counts as a sum of one term. From 2k + a + 3 the slope is 2
  // and the rest is {a, 3}, rebuilt as a sum for β.
  std::vector<ExprId> terms{f};
  if (const auto* a = std::get_if<node::Add>(&pool.node(f))) terms = a->children;
  mpq_class alpha = 0;
  std::vector<ExprId> rest;
  for (ExprId t : terms) {
    if (is_free_of(t, k, pool)) {
      rest.push_back(t);
      continue;
    }
    auto s = slope_of(pool, t, k);
    if (!s) return std::nullopt;
    alpha += *s;
  }
  // Slopes that cancel leave nothing linear. Refusing them keeps α nonzero, which the division 1/α
  // in symbolic_factor_product needs.
  if (alpha == 0) return std::nullopt;
  if (rest.empty()) return std::pair(alpha, pool.integer_i32(0));
  if (rest.size() == 1) return std::pair(alpha, rest.front());
  return std::pair(alpha, pool.add(std::move(rest)));
}

// The multiplicity m starts at 1 and is multiplied by each exponent on the way down, so the inner
// base of ((k + a)^2)^−3 is recorded with −6. On false, `out` may be partly filled;
// symbolic_linear_factors discards it.
bool collect(ExprPool& pool, ExprId f, int64_t m, ExprId k, SymbolicProductTerm& out) {
  budget_poll();
  if (is_free_of(f, k, pool)) {
    const ExprId e = pool.integer_i64(m);
    out.constants.push_back(m == 1 ? f : pool.pow(f, e));
    return true;
  }
  // Tried before the product is split, so 2·k stays one factor with α = 2. A product a·k with
  // symbolic a has no rational slope and is split into the constant a and the factor k.
  if (auto lin = linear_in(pool, f, k)) {
    out.factors.push_back({lin->first, lin->second, m});
    return true;
  }
  const ExprData& n = pool.node(f);
  if (const auto* mul = std::get_if<node::Mul>(&n)) {
    for (ExprId c : mul->children)
      if (!collect(pool, c, m, k, out)) return false;
    return true;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* ei = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!ei || !ei->value.fits_i64()) return false;
    const int64_t e = ei->value.to_i64();
    const int64_t limit = std::numeric_limits<int32_t>::max();
    // An exponent of 0 contributes nothing, which also keeps the recorded multiplicities nonzero.
    if (e == 0) return true;
    // With both magnitudes at most 2^31 − 1, m·e stays below 2^62 and cannot overflow int64_t.
    if (e > limit || e < -limit || m > limit || m < -limit) return false;
    return collect(pool, p->base, m * e, k, out);
  }
  return false;
}

}  // namespace

std::optional<SymbolicProductTerm> symbolic_linear_factors(ExprPool& pool, ExprId s, ExprId k) {
  SymbolicProductTerm out;
  if (!collect(pool, s, 1, k, out)) return std::nullopt;
  return out;
}

ExprId symbolic_factor_product(ExprPool& pool, const SymbolicProductTerm& t, ExprId k, std::optional<ExprId> lo,
                               ExprId hi, ExprId count) {
  std::vector<ExprId> out;
  for (ExprId c : t.constants) out.push_back(pool.pow(c, count));
  for (const SymbolicLinearFactor& f : t.factors) {
    budget_poll();
    const ExprId m = pool.integer_i64(f.multiplicity);
    if (f.alpha != 1) {
      const ExprId a = pool.from_rational(f.alpha);
      const ExprId e = simplified(pool, pool.mul({count, m}));
      out.push_back(pool.pow(a, e));
    }
    // s = β/α; the factor is α·(k + s).
    const ExprId inv_alpha = pool.from_rational(mpq_class(1 / f.alpha));
    const ExprId s = pool.mul({f.beta, inv_alpha});
    ExprId W;
    // For k + a over 1..n this is Γ(n + 1 + a)/Γ(1 + a), the gamma quotient telescoping to (1 +
    // a)…(n + a).
    if (lo) {
      const ExprId one = pool.integer_i32(1);
      const ExprId g1 = pool.func("gamma", {simplified(pool, pool.add({hi, one, s}))});
      const ExprId g2 = pool.func("gamma", {simplified(pool, pool.add({*lo, s}))});
      const ExprId minus_one = pool.integer_i32(-1);
      W = pool.mul({g1, pool.pow(g2, minus_one)});
    } else {
      // Γ(k + s) grows by the factor k + s when k rises by 1, which is what an indefinite product
      // needs.
      W = pool.func("gamma", {simplified(pool, pool.add({k, s}))});
    }
    // A negative multiplicity puts the gamma part in the denominator.
    out.push_back(pool.pow(W, m));
  }
  return strip_unit_factors(pool, simplified_product(pool, std::move(out)));
}

}  // namespace quorvane
