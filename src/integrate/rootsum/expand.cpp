#include "integrate/rootsum/expand.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/rootsum/binomial.hpp"
#include "integrate/rootsum/even.hpp"
#include "integrate/rootsum/quartic.hpp"
#include "kernel/integer_divisors.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/exact_root.hpp"

namespace quorvane {

namespace {

// Divisor lists are built only up to here: past it there is no candidate.
constexpr unsigned long kMaxDivisorValue = 4096;

// The positive divisors of v in increasing order.
std::vector<mpz_class> divisors(const mpz_class& v) {
  if (v < 1 || v > kMaxDivisorValue) return {};
  std::vector<mpz_class> out = integer_divisors(v);
  std::sort(out.begin(), out.end());
  return out;
}

mpq_class horner(const QPoly& m, const mpq_class& r) {
  mpq_class v = m.back();
  for (size_t k = m.size() - 1; k-- > 0;) v = v * r + m[k];
  return v;
}

// A rational root of the monic m (degree ≥ 3), by the rational-root theorem.
std::optional<mpq_class> rational_root(const QPoly& m) {
  mpz_class L = 1;
  for (const mpq_class& c : m) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.get_den_mpz_t());
  const mpz_class a0(mpq_class(m[0] * L).get_num());
  if (a0 == 0) return mpq_class(0);
  const auto nums = divisors(abs(a0));
  const auto dens = divisors(L);
  for (const mpz_class& n : nums)
    for (const mpz_class& e : dens)
      for (int sign : {1, -1}) {
        budget_poll();
        mpq_class r(sign * n, e);
        r.canonicalize();
        if (horner(m, r) == 0) return r;
      }
  return std::nullopt;
}

// (x⁴ + b·x² + c) as two quadratic pairs, when its roots can be written down.
std::vector<RootTerm> even_quartic(const mpq_class& b, const mpq_class& c, ExprPool& pool) {
  const mpq_class D = b * b - 4 * c;
  const ExprId minus_b = pool.from_rational(mpq_class(-b));
  if (sgn(D) < 0) {
    // (x² − k·x + s)(x² + k·x + s), s = √c, k² = 2s − b. b² < 4c makes
    // c > 0 and |b| < 2s, so k is real and both discriminants −2s − b are
    // negative.
    const ExprId s = rational_sqrt(c, pool);
    const ExprId two_s = pool.mul({pool.integer_i32(2), s});
    const ExprId t = simplify(pool.add({two_s, minus_b}), pool).value;
    const ExprId k = sqrt_expr(t, pool);
    const ExprId minus_two_s = pool.mul({pool.integer_i32(-2), s});
    const ExprId disc = simplify(pool.add({minus_two_s, minus_b}), pool).value;
    const ExprId minus_k = negate_structural(k, pool);
    if (auto stop = budget_spent()) throw BudgetExhausted(*stop);
    return std::vector<RootTerm>{QuadraticPair{minus_k, s, disc, -1}, QuadraticPair{k, s, disc, -1}};
  }
  // (x² − y₁)(x² − y₂), y = (−b ± √D)/2, with y₁·y₂ = c and y₁ + y₂ = −b.
  // c ≠ 0 here (a zero constant term is the rational root 0), so when c > 0
  // both y have the sign of −b (b ≠ 0, as b² ≥ 4c > 0), and when c < 0 the
  // larger y₁ is positive and y₂ negative.
  const ExprId w = rational_sqrt(D, pool);
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId y1 = simplify(pool.mul({half, pool.add({minus_b, w})}), pool).value;
  const ExprId minus_w = negate_structural(w, pool);
  const ExprId y2 = simplify(pool.mul({half, pool.add({minus_b, minus_w})}), pool).value;
  if (auto stop = budget_spent()) throw BudgetExhausted(*stop);
  const int sign1 = sgn(c) < 0 ? 1 : -sgn(b);
  const int sign2 = sgn(c) < 0 ? -1 : -sgn(b);
  const ExprId zero = pool.integer_i32(0);
  const ExprId four = pool.integer_i32(4);
  const ExprId q1 = negate_by_factor(y1, pool);
  const ExprId d1 = pool.mul({four, y1});
  const ExprId q2 = negate_by_factor(y2, pool);
  const ExprId d2 = pool.mul({four, y2});
  return std::vector<RootTerm>{QuadraticPair{zero, q1, d1, sign1}, QuadraticPair{zero, q2, d2, sign2}};
}

// The rational roots of a monic polynomial split off one by one while the
// degree is 3 or more, and the factor left over.
struct Deflated {
  std::vector<mpq_class> roots;  // in the order found
  QPoly rest;                    // monic
};

Deflated deflate_rational_roots(QPoly m) {
  Deflated out;
  while (m.size() - 1 >= 3) {
    auto r = rational_root(m);
    if (!r) break;
    // Synthetic division by x − r.
    const size_t d = m.size() - 1;
    QPoly quotient(d);
    quotient[d - 1] = m[d];
    for (size_t k = d - 1; k >= 1; --k) quotient[k - 1] = m[k] + *r * quotient[k];
    out.roots.push_back(*r);
    m = qpoly_trimmed(std::move(quotient));
  }
  out.rest = std::move(m);
  return out;
}

}  // namespace

QPoly rational_root_cofactor(const QPoly& monic) { return deflate_rational_roots(monic).rest; }

bool is_even_quartic(const QPoly& m) { return m.size() == 5 && m[3] == 0 && m[1] == 0; }

namespace {

// Whether the factor left after deflation has roots that can be written
// down: degree at most 2, x⁴ + b·x² + c (always: b² < 4c forces c > 0), a
// quartic that splits into real quadratics over square roots, a binomial
// xⁿ + a₀ of a degree whose roots of unity are written in square roots, or
// an even polynomial whose half (in x²) has roots even_root_terms takes.
bool rest_expandable(const QPoly& m) {
  if (m.size() <= 3 || is_even_quartic(m) || quartic_real_split(m).has_value() || is_expandable_binomial(m))
    return true;
  const auto r = polynomial_in_square(m);
  return r && even_expandable(*r);
}

std::optional<std::vector<RootTerm>> rest_root_terms(const QPoly& m, ExprPool& pool) {
  const size_t d = m.size() - 1;
  if (d > 4) {
    // An even polynomial through its half where that is expandable (x⁸ + 1
    // over Q(√2)), else a binomial (x⁶ − 2).
    if (const auto r = polynomial_in_square(m); r && even_expandable(*r)) return even_root_terms(*r, pool);
    return binomial_root_terms(m, pool);
  }
  if (d == 3) return binomial_root_terms(m, pool);
  if (d == 1) return std::vector<RootTerm>{RootValue{pool.from_rational(mpq_class(-m[0]))}};
  if (d == 2) {
    const mpq_class disc = m[1] * m[1] - 4 * m[0];
    const ExprId p = pool.from_rational(m[1]);
    const ExprId q = pool.from_rational(m[0]);
    return std::vector<RootTerm>{QuadraticPair{p, q, pool.from_rational(disc), sgn(disc)}};
  }
  if (is_even_quartic(m)) return even_quartic(m[2], m[0], pool);
  const auto pairs = quartic_pairs(*quartic_real_split(m), pool);
  return std::vector<RootTerm>(pairs.begin(), pairs.end());
}

}  // namespace

std::optional<std::vector<RootTerm>> explicit_root_terms(const QPoly& poly, ExprPool& pool) {
  const int64_t d = qpoly_degree(poly);
  if (d <= 0) return std::vector<RootTerm>{};
  if (int64_t(poly.size()) - 1 != d) return std::nullopt;  // an untrimmed input
  if (d > kMaxExpandDegree) return std::nullopt;
  Deflated split = deflate_rational_roots(qpoly_monic(poly));
  if (!rest_expandable(split.rest)) return std::nullopt;
  auto terms = rest_root_terms(split.rest, pool);
  if (!terms) return std::nullopt;
  for (size_t i = split.roots.size(); i-- > 0;) terms->push_back(RootValue{pool.from_rational(split.roots[i])});
  return terms;
}

bool can_expand_rootsum(const QPoly& coefficients) {
  const QPoly p = qpoly_trimmed(coefficients);
  const int64_t d = qpoly_degree(p);
  if (d <= 0) return true;
  if (d > kMaxExpandDegree) return false;
  return rest_expandable(deflate_rational_roots(qpoly_monic(p)).rest);
}

ExprId rational_sqrt(const mpq_class& q, ExprPool& pool) {
  if (sgn(q) < 0) {
    const ExprId arg = pool.from_rational(q);
    return pool.func("sqrt", {arg});
  }
  const mpz_class& num = q.get_num();
  const mpz_class& den = q.get_den();
  if (mpz_perfect_square_p(num.get_mpz_t()) && mpz_perfect_square_p(den.get_mpz_t()))
    return pool.from_rational(mpq_class(sqrt(num), sqrt(den)));
  // √(n/d) = √(n·d)/d, with the square factors of n·d taken out.
  mpq_class N(num * den), k(1, den);
  if (auto split = split_root(N, 2)) {
    k *= split->outside;
    N = split->inside;
  }
  const ExprId coefficient = pool.from_rational(k);
  const ExprId root = pool.func("sqrt", {pool.from_rational(N)});
  return pool.mul({coefficient, root});
}

namespace {

// r^s with r > 0 and s rational, as (r, s).
std::optional<std::pair<mpq_class, mpq_class>> positive_power(ExprId e, const ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  if (!w) return std::nullopt;
  const auto r = expr_as_rational(w->base, pool), s = expr_as_rational(w->exp, pool);
  if (!r || !s || sgn(*r) <= 0) return std::nullopt;
  return std::pair{*r, *s};
}

// √ of a product of positive rationals and their rational powers, at least
// one of them a power (the roots of a binomial, ⅓·2^(⅔)), as the product of
// the factors' roots; none for anything else.
std::optional<ExprId> root_of_positive_powers(ExprId e, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  const std::vector<ExprId> factors = m ? m->children : std::vector<ExprId>{e};
  mpq_class number(1);
  std::vector<std::pair<mpq_class, mpq_class>> powers;
  for (ExprId c : factors) {
    if (const auto v = expr_as_rational(c, pool)) {
      number *= *v;
    } else if (auto p = positive_power(c, pool)) {
      powers.push_back(std::move(*p));
    } else {
      return std::nullopt;
    }
  }
  if (powers.empty() || sgn(number) <= 0) return std::nullopt;
  std::vector<ExprId> out{rational_sqrt(number, pool)};
  for (const auto& [r, s] : powers) {
    const ExprId base = pool.from_rational(r);
    out.push_back(pool.pow(base, pool.from_rational(mpq_class(s / 2))));
  }
  return simplify(pool.mul(std::move(out)), pool).value;
}

}  // namespace

ExprId sqrt_expr(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  if (kind_of(n) == NodeKind::Integer) return rational_sqrt(mpq_class(std::get<node::Integer>(n).value.inner), pool);
  if (kind_of(n) == NodeKind::Rational) return rational_sqrt(std::get<node::Rational>(n).value.inner, pool);
  if (auto root = root_of_positive_powers(e, pool)) return *root;
  return pool.func("sqrt", {e});
}

ExprId negate_structural(ExprId e, ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return pool.integer(BigInt(mpz_class(-std::get<node::Integer>(n).value.inner)));
    case NodeKind::Rational: return pool.from_rational(mpq_class(-std::get<node::Rational>(n).value.inner));
    case NodeKind::Add: {
      std::vector<ExprId> terms;
      for (ExprId c : std::get<node::Add>(n).children) terms.push_back(negate_structural(c, pool));
      return pool.add(std::move(terms));
    }
    case NodeKind::Mul: {
      std::vector<ExprId> factors = std::get<node::Mul>(n).children;
      for (ExprId& f : factors)
        if (const NodeKind k = pool.kind(f); k == NodeKind::Integer || k == NodeKind::Rational) {
          f = negate_structural(f, pool);
          return pool.mul(std::move(factors));
        }
      factors.insert(factors.begin(), pool.integer_i32(-1));
      return pool.mul(std::move(factors));
    }
    default: return negate_by_factor(e, pool);
  }
}

ExprId negate_by_factor(ExprId e, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  return pool.mul({minus_one, e});
}

}  // namespace quorvane
