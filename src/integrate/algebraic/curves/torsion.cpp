#include "integrate/algebraic/curves/torsion.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/curves/jacobian.hpp"
#include "integrate/algebraic/curves/poly_mod_p.hpp"
#include "modular/word_arith.hpp"

namespace quorvane {

namespace {

using Verdict = TorsionVerdict;
constexpr Verdict kUndecided{Verdict::Tag::Undecided, 1};
constexpr Verdict kNonTorsion{Verdict::Tag::NonTorsion, 1};

// Whether |k| < 2^64, and then |k|.
std::optional<uint64_t> magnitude_u64(const mpz_class& k) {
  if (mpz_sizeinbase(k.get_mpz_t(), 2) > 64) return std::nullopt;
  mpz_class a = abs(k);
  uint64_t out = 0;
  mpz_export(&out, nullptr, -1, sizeof out, 0, 0, a.get_mpz_t());
  return out;
}

// P(x(t)) modulo the minimal polynomial of t, by Horner's rule.
QPoly compose_mod(const QPoly& p, const QPoly& x, const QPoly& m) {
  QPoly acc;
  for (size_t i = p.size(); i-- > 0;) acc = qpoly_rem(qpoly_add(qpoly_mul(acc, x), QPoly{p[i]}), m);
  return acc;
}

// Whether every point and every place lies on y² = P over Q: the verdicts
// below speak about the class of these points, so they must be points of the curve.
bool on_curve_over_q(const QPoly& p, const std::vector<DivisorPoint>& points, const std::vector<ResiduePlace>& places) {
  for (const DivisorPoint& pt : points)
    if (pt.y * pt.y != qpoly_eval(p, pt.x)) return false;
  for (const ResiduePlace& pl : places) {
    const QPoly m = qpoly_trimmed(pl.minpoly);
    if (qpoly_degree(m) < 1) return false;
    const QPoly y2 = qpoly_rem(qpoly_mul(pl.y_poly, pl.y_poly), m);
    if (qpoly_degree(qpoly_sub(y2, compose_mod(p, qpoly_rem(pl.x_poly, m), m))) >= 0) return false;
  }
  return true;
}

// The curve and the class reduced modulo p, through the monic model
// X = c·x, Y = c^g·y (c the leading coefficient).
class Reducer {
 public:
  Reducer(uint64_t p, uint64_t c, uint64_t s, FpCurve curve)
      : p_(p), c_(c), s_(s), curve_(std::move(curve)), d_(fp_identity(curve_)) {}

  // Adds k·((c·x, s·y) − ∞); false when the point is off the reduced curve or
  // |k| ≥ 2^64.
  bool add(uint64_t x, uint64_t y, const mpz_class& k) {
    auto mag = magnitude_u64(k);
    if (!mag) return false;
    if (*mag == 0) return true;
    auto pt = mumford_point(curve_, mul_mod(c_, x, p_), mul_mod(s_, y, p_));
    if (!pt) return false;
    FpDivisor e = mumford_mul(curve_, *mag, *pt);
    if (k < 0) e = mumford_neg(curve_, e);
    d_ = cantor_add(curve_, d_, e);
    return true;
  }
  const FpCurve& curve() const { return curve_; }
  const FpDivisor& divisor() const { return d_; }

 private:
  uint64_t p_, c_, s_;
  FpCurve curve_;
  FpDivisor d_;
};

std::optional<Reducer> reduce_curve(const QPoly& p, uint64_t g, uint64_t prime) {
  auto pm = qpoly_mod_p(p, prime);
  const int64_t d = qpoly_degree(p);
  if (!pm || modp_degree(*pm) != d) return std::nullopt;
  const std::vector<uint64_t> pc = modp_coeffs(*pm);
  const uint64_t c = pc.back();
  std::vector<uint64_t> f(pc.size());
  for (int64_t i = 0; i < d; ++i) f[size_t(i)] = mul_mod(pc[size_t(i)], pow_mod(c, uint64_t(d - 1 - i), prime), prime);
  f.back() = 1;
  auto curve = fp_curve(modp_poly(prime, f));
  if (!curve) return std::nullopt;  // f not squarefree modulo p: bad reduction
  return Reducer(prime, c, pow_mod(c, g, prime), std::move(*curve));
}

// Absent when p is not usable: a denominator divisible by p, bad reduction, a
// point off the reduced curve, a place that does not split into distinct roots.
std::optional<Reducer> reduce_divisor(const QPoly& p, uint64_t g, uint64_t prime,
                                      const std::vector<DivisorPoint>& points,
                                      const std::vector<ResiduePlace>& places) {
  auto r = reduce_curve(p, g, prime);
  if (!r) return std::nullopt;
  for (const DivisorPoint& pt : points) {
    auto x = rational_mod_p(pt.x, prime), y = rational_mod_p(pt.y, prime);
    if (!x || !y || !r->add(*x, *y, pt.coefficient)) return std::nullopt;
  }
  for (const ResiduePlace& pl : places) {
    const QPoly m = qpoly_trimmed(pl.minpoly);
    auto mm = qpoly_mod_p(m, prime);
    if (!mm || modp_degree(*mm) != qpoly_degree(m)) return std::nullopt;
    std::vector<uint64_t> roots;
    for (uint64_t t = 0; t < prime; ++t)
      if (modp_eval(*mm, t) == 0) roots.push_back(t);
    if (int64_t(roots.size()) != modp_degree(*mm)) return std::nullopt;  // not split into distinct roots
    auto xp = qpoly_mod_p(pl.x_poly, prime), yp = qpoly_mod_p(pl.y_poly, prime);
    if (!xp || !yp) return std::nullopt;
    if (!pl.all_conjugates) roots.resize(1);
    for (uint64_t t : roots)
      if (!r->add(modp_eval(*xp, t), modp_eval(*yp, t), pl.coefficient)) return std::nullopt;
  }
  return r;
}

// ⌈(√p + 1)^(2g)⌉, the Hasse–Weil bound on #J(F_p); absent past kMaxOrderSearch.
std::optional<uint64_t> order_bound(uint64_t p, uint64_t g) {
  double b = 1;
  for (uint64_t i = 0; i < 2 * g; ++i) b *= std::sqrt(double(p)) + 1.0;
  b = std::ceil(b);
  if (!(b <= double(kMaxOrderSearch))) return std::nullopt;
  return uint64_t(b);
}

// The order of the reduced class, stepping one addition at a time.
std::optional<uint64_t> order_at_prime(const FpCurve& curve, const FpDivisor& d, uint64_t bound) {
  FpDivisor m = d;
  for (uint64_t k = 1;; ++k) {
    if (is_identity(m)) return k;
    if (k > bound + 4) return std::nullopt;
    m = cantor_add(curve, m, d);
  }
}

// The exponent of l (≥ 2) in n (≥ 1).
uint32_t valuation(uint64_t n, uint64_t l) {
  uint32_t e = 0;
  for (; n % l == 0; n /= l) ++e;
  return e;
}

std::vector<uint64_t> prime_factors(uint64_t n) {
  std::vector<uint64_t> out;
  for (uint64_t q = 2; q <= n / q; ++q) {
    budget_poll();
    if (n % q != 0) continue;
    out.push_back(q);
    while (n % q == 0) n /= q;
  }
  if (n > 1) out.push_back(n);
  return out;
}

// The only order the class can have if it is torsion; absent when the orders
// at the primes prove it is not.
std::optional<mpz_class> candidate_order(const std::vector<std::pair<uint64_t, uint64_t>>& pairs) {
  std::vector<uint64_t> ls;
  for (const auto& [p, order] : pairs)
    for (uint64_t l : prime_factors(order))
      if (std::find(ls.begin(), ls.end(), l) == ls.end()) ls.push_back(l);
  mpz_class n = 1;
  for (uint64_t l : ls) {
    auto v = prime_valuations_except(pairs, l);
    if (!v || v->empty()) fatal("candidate_order: every l needs an exponent from a prime other than l");
    const uint32_t e = v->front();
    for (uint32_t x : *v)
      if (x != e) return std::nullopt;
    // At p = l the reduced order may lose l-power, never gain it.
    for (const auto& [p, order] : pairs)
      if (p == l && valuation(order, l) > e) return std::nullopt;
    mpz_class le;
    mpz_ui_pow_ui(le.get_mpz_t(), l, e);
    n *= le;
  }
  return n;
}

Verdict verify_over_q(const QPoly& p, uint64_t g, const std::vector<DivisorPoint>& points, const mpz_class& n) {
  // [0]D is the identity for every D: an order 0 would read as torsion.
  if (n < 1) fatal("torsion check: a candidate order below 1");
  const int64_t d = qpoly_degree(p);
  const mpq_class c = p[size_t(d)];
  QPoly f(size_t(d) + 1);
  for (int64_t i = 0; i <= d; ++i) {
    auto ci = rational_pow(c, d - 1 - i);
    if (!ci) return kUndecided;
    f[size_t(i)] = p[size_t(i)] * *ci;
  }
  auto s = rational_pow(c, int64_t(g));
  auto curve = q_curve(f);
  if (!s || !curve) return kUndecided;
  QDivisor acc = q_identity();
  for (const DivisorPoint& pt : points) {
    auto e = mumford_point(*curve, c * pt.x, *s * pt.y);
    if (!e || !magnitude_u64(pt.coefficient)) return kUndecided;
    auto m = mumford_mul(*curve, abs(pt.coefficient), *e);
    if (!m) return kUndecided;
    acc = cantor_add(*curve, acc, pt.coefficient < 0 ? mumford_neg(*curve, *m) : *m);
  }
  auto r = mumford_mul(*curve, n, acc);
  if (!r) return kUndecided;
  if (is_identity(*r)) return {Verdict::Tag::Torsion, uint32_t(n.get_ui())};
  return kNonTorsion;
}

}  // namespace

std::expected<std::vector<uint32_t>, IntegrationError> prime_valuations_except(
    const std::vector<std::pair<uint64_t, uint64_t>>& pairs, uint64_t l) {
  if (l < 2) return std::unexpected(IntegrationError::not_implemented("the exponent of " + std::to_string(l)));
  std::vector<uint32_t> out;
  for (const auto& [p, order] : pairs) {
    if (order == 0) return std::unexpected(IntegrationError::not_implemented("the exponent of a prime in 0"));
    if (p != l) out.push_back(valuation(order, l));
  }
  return out;
}

std::expected<TorsionVerdict, IntegrationError> torsion_order_by_reduction(const QPoly& p0,
                                                                           const std::vector<DivisorPoint>& points,
                                                                           const std::vector<ResiduePlace>& places) {
  const QPoly p = qpoly_trimmed(p0);
  const int64_t d = qpoly_degree(p);
  if (d < 0) return std::unexpected(IntegrationError::not_implemented("the torsion test on y² = 0"));
  if (d % 2 == 0 || d < 3) return kUndecided;
  const uint64_t g = uint64_t(d - 1) / 2;
  if (g > kMaxTorsionGenus || !on_curve_over_q(p, points, places)) return kUndecided;

  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (uint64_t prime = 3; prime <= kLastPrime && pairs.size() < kTorsionPrimes; prime += 2) {
    budget_poll();
    if (!is_prime_u64(prime)) continue;
    auto r = reduce_divisor(p, g, prime, points, places);
    if (!r) continue;
    auto bound = order_bound(prime, g);
    std::optional<uint64_t> order = is_identity(r->divisor()) ? std::optional<uint64_t>(1)
                                    : bound ? order_at_prime(r->curve(), r->divisor(), *bound)
                                            : std::nullopt;
    if (order) pairs.emplace_back(prime, *order);
  }
  if (pairs.size() < 2) return kUndecided;

  auto n = candidate_order(pairs);
  if (!n) return kNonTorsion;
  if (mpz_sizeinbase(n->get_mpz_t(), 2) > 32) return kUndecided;
  if (!places.empty()) {
    // Sums of Weierstrass points are 2-torsion, and 2-torsion injects into
    // every Jacobian modulo an odd prime: the orders there are the order.
    bool weierstrass = true;
    for (const DivisorPoint& pt : points) weierstrass = weierstrass && pt.y == 0;
    for (const ResiduePlace& pl : places) weierstrass = weierstrass && qpoly_degree(pl.y_poly) < 0;
    if (weierstrass) return Verdict{Verdict::Tag::Torsion, uint32_t(n->get_ui())};
    return kUndecided;  // no exact check over a number field here
  }
  return verify_over_q(p, g, points, *n);
}

}  // namespace quorvane
