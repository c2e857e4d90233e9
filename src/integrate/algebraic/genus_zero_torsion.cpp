#include "integrate/algebraic/genus_zero_torsion.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "budget/budget.hpp"
#include "integrate/rational/k_rational.hpp"

namespace quorvane {

namespace {

// Mazur: the torsion orders over Q are 1 … 10 and 12.
constexpr uint32_t kMaxRationalTorsion = 12;
// Heights grow with the square of the multiplier: the sum of the integer
// multipliers and the size of every coordinate are capped before and during
// the work.
constexpr int64_t kMaxMultiplier = 4096;
constexpr size_t kMaxCoordinateBits = 1 << 16;
// Entries of one combination (merging them is quadratic).
constexpr size_t kMaxPoints = 256;

// Y² = X³ + a2·X² + a4·X + a6, the monic model of y² = c3·x³ + …
// (X = c3·x, Y = c3·y).
struct Curve {
  mpq_class a2, a4, a6;
};

bool too_large(const CurvePoint& p) {
  return mpz_sizeinbase(p.x.get_num_mpz_t(), 2) + mpz_sizeinbase(p.x.get_den_mpz_t(), 2) +
             mpz_sizeinbase(p.y.get_num_mpz_t(), 2) + mpz_sizeinbase(p.y.get_den_mpz_t(), 2) >
         kMaxCoordinateBits;
}

CurvePoint add(const Curve& e, const CurvePoint& p, const CurvePoint& q) {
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

std::optional<CurvePoint> multiply(const Curve& e, CurvePoint p, int64_t n) {
  if (n < 0) {
    p.y = -p.y;
    n = -n;
  }
  CurvePoint r{0, 0, true};
  while (n > 0) {
    budget_poll();
    if (n & 1) r = add(e, r, p);
    n >>= 1;
    if (n > 0) p = add(e, p, p);
    if (too_large(r) || too_large(p)) return std::nullopt;
  }
  return r;
}

using Combination = std::vector<std::pair<mpq_class, CurvePoint>>;

// One entry per place, zero coefficients dropped: a place listed twice with
// opposite coefficients is no place of the divisor, and must not be needed
// as a point (a place at infinity may be irrational).
Combination merged(const Combination& combination) {
  Combination out;
  for (const auto& [c, pt] : combination) {
    budget_poll();
    const auto same = std::find_if(out.begin(), out.end(), [&](const auto& o) {
      return o.second.at_infinity == pt.at_infinity &&
             (pt.at_infinity ? o.second.branch == pt.branch : o.second.x == pt.x && o.second.y == pt.y);
    });
    if (same == out.end()) {
      out.push_back({c, pt});
    } else {
      same->first += c;
    }
  }
  std::erase_if(out, [](const auto& o) { return o.first == 0; });
  return out;
}

// y² = P with P = (c·x² + β·x + γ)² + δ·x + ε, c² the leading coefficient:
// u = y + c·x² + β·x + γ and w = 4c·u·x + 2β·u + δ satisfy
// w² = 8c·u³ + (4β² − 16c·γ)·u² + (4β·δ − 8c·ε)·u + δ², an isomorphism of
// the smooth models taking the place y ~ +c·x² at infinity to the origin and
// y ~ −c·x² to (0, −δ). Points are checked on the quartic first.
std::optional<std::pair<QPoly, Combination>> quartic_to_cubic(const QPoly& p, const Combination& combination) {
  const auto c = rational_sqrt_exact_risch(p[4]);
  if (!c) return std::nullopt;
  const mpq_class beta = p[3] / (2 * *c);
  const mpq_class gamma = (p[2] - beta * beta) / (2 * *c);
  const mpq_class delta = p[1] - 2 * beta * gamma, eps = p[0] - gamma * gamma;
  QPoly cubic{delta * delta, 4 * beta * delta - 8 * *c * eps, 4 * beta * beta - 16 * *c * gamma, 8 * *c};
  Combination mapped;
  for (const auto& [m, pt] : combination) {
    budget_poll();
    if (pt.at_infinity) {
      mapped.push_back({m, pt.branch == 0 ? CurvePoint{0, 0, true} : CurvePoint{0, -delta}});
      continue;
    }
    if (pt.y * pt.y != qpoly_eval(p, pt.x)) return std::nullopt;
    const mpq_class u = pt.y + *c * pt.x * pt.x + beta * pt.x + gamma;
    mapped.push_back({m, {u, 4 * *c * u * pt.x + 2 * beta * u + delta}});
  }
  return std::pair{std::move(cubic), std::move(mapped)};
}

// y² = P with a rational point (x₀, y₀), y₀ ≠ 0, of the combination:
// t = 1/(x − x₀) and v = y·t² give v² = R(t) = t⁴·P(x₀ + 1/t), a quartic
// whose leading coefficient P(x₀) = y₀² is a square. (x₀, ±y₀) become the
// places at infinity (branch 0 for the positive y). The places at infinity
// of P are irrational here (its leading coefficient is no square): they may
// only occur as a·(∞₊ + ∞₋), which is a·((x₀, y₀) + (x₀, −y₀)) plus the
// divisor of x − x₀; otherwise none.
std::optional<std::pair<QPoly, Combination>> move_point_to_infinity(const QPoly& p, const Combination& combination) {
  const auto pivot = std::find_if(combination.begin(), combination.end(),
                                  [](const auto& c) { return !c.second.at_infinity && c.second.y != 0; });
  if (pivot == combination.end()) return std::nullopt;
  const mpq_class x0 = pivot->second.x;
  // S(s) = P(x₀ + s) by Horner's rule; R is S with its coefficients reversed.
  QPoly shifted;
  for (auto c = p.rbegin(); c != p.rend(); ++c) shifted = qpoly_add(qpoly_mul(shifted, QPoly{x0, 1}), QPoly{*c});
  shifted.resize(5);
  QPoly reversed(shifted.rbegin(), shifted.rend());
  Combination moved;
  std::array<mpq_class, 2> at_infinity{0, 0};
  for (const auto& [m, pt] : combination) {
    budget_poll();
    if (pt.at_infinity) {
      at_infinity[pt.branch == 0 ? 0 : 1] += m;
      continue;
    }
    if (pt.y * pt.y != qpoly_eval(p, pt.x)) return std::nullopt;
    if (pt.x == x0) {
      moved.push_back({m, {0, 0, true, static_cast<uint8_t>(pt.y > 0 ? 0 : 1)}});
      continue;
    }
    const mpq_class t = 1 / (pt.x - x0);
    moved.push_back({m, {t, pt.y * t * t}});
  }
  if (at_infinity[0] != at_infinity[1]) return std::nullopt;
  if (at_infinity[0] != 0) {
    moved.push_back({at_infinity[0], {0, 0, true, 0}});
    moved.push_back({at_infinity[0], {0, 0, true, 1}});
  }
  return std::pair{qpoly_trimmed(std::move(reversed)), merged(moved)};
}

TorsionResult cubic_torsion(const QPoly& p, const Combination& combination) {
  if (qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) > 0) return {};
  const mpq_class& c3 = p[3];
  const Curve e{p[2], c3 * p[1], c3 * c3 * p[0]};
  mpz_class common = 1;
  for (const auto& [c, pt] : combination) {
    if (!pt.at_infinity && pt.y * pt.y != qpoly_eval(p, pt.x)) return {};
    mpz_lcm(common.get_mpz_t(), common.get_mpz_t(), c.get_den_mpz_t());
  }
  int64_t total = 0;
  CurvePoint s{0, 0, true};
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
  CurvePoint multiple = s;
  for (uint32_t m = 1; m <= kMaxRationalTorsion; ++m) {
    budget_poll();
    if (multiple.at_infinity) return {GenusOneVerdict::Torsion, m};
    multiple = add(e, multiple, s);
    if (too_large(multiple)) return {};
  }
  return {GenusOneVerdict::NonTorsion, 0};
}

}  // namespace

TorsionResult genus_one_torsion(const QPoly& P, const Combination& given) {
  const QPoly p = qpoly_trimmed(P);
  if (given.size() > kMaxPoints) return {};
  const Combination combination = merged(given);
  if (qpoly_degree(p) == 3) return cubic_torsion(p, combination);
  if (qpoly_degree(p) != 4 || qpoly_degree(qpoly_gcd(p, qpoly_derivative(p))) > 0) return {};
  // A quartic model has no canonical origin: only degree-0 classes are meant.
  mpq_class degree = 0;
  for (const auto& [c, pt] : combination) degree += c;
  if (degree != 0) return {};
  if (combination.empty()) return {GenusOneVerdict::Torsion, 1};
  const auto quartic = rational_sqrt_exact_risch(p[4]) ? std::optional{std::pair{p, combination}}
                                                      : move_point_to_infinity(p, combination);
  if (!quartic) return {};
  const auto cubic = quartic_to_cubic(quartic->first, quartic->second);
  if (!cubic) return {};
  return cubic_torsion(cubic->first, cubic->second);
}

}  // namespace quorvane
