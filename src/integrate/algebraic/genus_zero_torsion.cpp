#include "integrate/algebraic/genus_zero_torsion.hpp"

#include <cstdlib>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// Mazur: the torsion orders over Q are 1 … 10 and 12.
constexpr uint32_t kMaxRationalTorsion = 12;
// Heights grow with the square of the multiplier: the sum of the integer
// multipliers and the size of every coordinate are capped before and during
// the work.
constexpr int64_t kMaxMultiplier = 4096;
constexpr size_t kMaxCoordinateBits = 1 << 16;

// Y² = X³ + a2·X² + a4·X + a6, the monic model of y² = c3·x³ + …
// (X = c3·x, Y = c3·y).
struct Curve {
  mpq_class a2, a4, a6;
};

bool too_large(const CubicPoint& p) {
  return mpz_sizeinbase(p.x.get_num_mpz_t(), 2) + mpz_sizeinbase(p.x.get_den_mpz_t(), 2) +
             mpz_sizeinbase(p.y.get_num_mpz_t(), 2) + mpz_sizeinbase(p.y.get_den_mpz_t(), 2) >
         kMaxCoordinateBits;
}

CubicPoint add(const Curve& e, const CubicPoint& p, const CubicPoint& q) {
  if (p.at_infinity) return q;
  if (q.at_infinity) return p;
  mpq_class slope;
  if (p.x == q.x) {
    if (p.y + q.y == 0) return {0, 0, true};
    slope = (3 * p.x * p.x + 2 * e.a2 * p.x + e.a4) / (2 * p.y);
  } else {
    slope = (q.y - p.y) / (q.x - p.x);
  }
  const mpq_class x = slope * slope - e.a2 - p.x - q.x;
  return {x, -(p.y + slope * (x - p.x)), false};
}

std::optional<CubicPoint> multiply(const Curve& e, CubicPoint p, int64_t n) {
  if (n < 0) {
    p.y = -p.y;
    n = -n;
  }
  CubicPoint r{0, 0, true};
  while (n > 0) {
    budget_poll();
    if (n & 1) r = add(e, r, p);
    n >>= 1;
    if (n > 0) p = add(e, p, p);
    if (too_large(r) || too_large(p)) return std::nullopt;
  }
  return r;
}

}  // namespace

TorsionResult cubic_torsion(const QPoly& P, const std::vector<std::pair<mpq_class, CubicPoint>>& combination) {
  const QPoly p = qpoly_trimmed(P);
  if (qpoly_degree(p) != 3 || qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) > 0) return {};
  const mpq_class& c3 = p[3];
  const Curve e{p[2], c3 * p[1], c3 * c3 * p[0]};
  mpz_class common = 1;
  for (const auto& [c, pt] : combination) {
    if (!pt.at_infinity && pt.y * pt.y != qpoly_eval(p, pt.x)) return {};
    mpz_lcm(common.get_mpz_t(), common.get_mpz_t(), c.get_den_mpz_t());
  }
  int64_t total = 0;
  CubicPoint s{0, 0, true};
  for (const auto& [c, pt] : combination) {
    budget_poll();
    const mpz_class n = mpz_class(c * common);
    const mpz_class size = abs(n);
    if (size > kMaxMultiplier || (total += size.get_si()) > kMaxMultiplier) return {};
    if (pt.at_infinity || n == 0) continue;
    const auto m = multiply(e, {c3 * pt.x, c3 * pt.y, false}, n.get_si());
    if (!m) return {};
    s = add(e, s, *m);
    if (too_large(s)) return {};
  }
  CubicPoint multiple = s;
  for (uint32_t m = 1; m <= kMaxRationalTorsion; ++m) {
    budget_poll();
    if (multiple.at_infinity) return {TorsionVerdict::Torsion, m};
    multiple = add(e, multiple, s);
    if (too_large(multiple)) return {};
  }
  return {TorsionVerdict::NonTorsion, 0};
}

}  // namespace quorvane
