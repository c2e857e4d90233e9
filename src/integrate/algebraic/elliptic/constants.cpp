/*
 * Guesses an exact expression for a double and, on request, tests the guess against a residual.
 * The guess comes from continued fractions for rational multiples and from bounded searches over
 * sums with square roots, all with tolerances near 1e-11. recognize_constant returns some
 * expression for every input, so a result alone does not show that the constant is right.
 * recognize_constant_checked adds that evidence by evaluating the caller's residual exactly, or
 * else in 128-bit interval arithmetic.
 */
#include "integrate/algebraic/elliptic/constants.hpp"

#include <gmpxx.h>

#include <cmath>
#include <vector>

#include "base/internal_error.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"

namespace quorvane {

namespace {

struct Fraction {
  int64_t h, k;
};

// The first convergent h/k of y ≥ 0 with k ≤ max_den and |h/k − y| ≤ (1 + y)·1e-11.
std::optional<Fraction> continued_fraction(double y, int64_t max_den) {
  const double tau = (1 + y) * 1e-11;
  int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  double value = y;
  // Each pass forms h = a·h1 + h2 and k = a·k1 + k2. For y = 0.75 the parts 0, 1, 3 give 0/1, 1/1
  // and 3/4, and the last one meets the tolerance.
  for (int i = 0; i < 48; ++i) {
    const double a = std::floor(value);
    if (!std::isfinite(a) || std::fabs(a) > 1e15) return std::nullopt;
    const auto ai = static_cast<int64_t>(a);
    int64_t h, k;
    if (__builtin_mul_overflow(ai, h1, &h) || __builtin_add_overflow(h, h2, &h)) return std::nullopt;
    if (__builtin_mul_overflow(ai, k1, &k) || __builtin_add_overflow(k, k2, &k)) return std::nullopt;
    if (k < 1 || k > max_den) return std::nullopt;
    if (std::fabs(double(h) / double(k) - y) <= tau) return Fraction{h, k};
    const double r = value - a;
    // A remainder this small has no usable reciprocal, so the expansion stops.
    if (std::fabs(r) < 1e-15) return std::nullopt;
    value = 1 / r;
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
  return std::nullopt;
}

bool squarefree(int n) {
  for (int k = 2; k * k <= n; ++k)
    if (n % (k * k) == 0) return false;
  return true;
}

// Other radicands are not needed, since √8 = 2√2 is found as a rational multiple of √2.
std::vector<int> squarefree_table() {
  std::vector<int> t;
  for (int n = 2; n <= 50; ++n)
    if (squarefree(n)) t.push_back(n);
  return t;
}

// 2 … 50 without perfect squares and multiples of a fourth power.
std::vector<int> fourth_root_radicands() {
  std::vector<int> t;
  for (int n = 2; n <= 50; ++n) {
    const int r = int(std::lround(std::sqrt(double(n))));
    bool keep = r * r != n;
    // Excluded values reduce to simpler roots: 4^(1/4) is √2, and 48^(1/4) is 2·3^(1/4).
    for (int k = 2; keep && k * k * k * k <= n; ++k) keep = n % (k * k * k * k) != 0;
    if (keep) t.push_back(n);
  }
  return t;
}

ExprId surd(ExprPool& pool, int d) { return pool.func("sqrt", {pool.integer_i32(d)}); }

// ±h/k·e with the sign of y, from a search on |y|.
std::optional<ExprId> scaled_hit(ExprPool& pool, double y, int64_t max_den, ExprId e) {
  if (!std::isfinite(y)) return std::nullopt;
  auto f = continued_fraction(std::fabs(y), max_den);
  if (!f) return std::nullopt;
  return scaled_by_rational(pool, y < 0 ? -f->h : f->h, f->k, e);
}

}  // namespace

ExprId rational_from_i64s(ExprPool& pool, int64_t p, int64_t q) {
  if (q == 0) fatal("division by zero");
  mpq_class r(mpz_class(static_cast<long>(p)), mpz_class(static_cast<long>(q)));
  // GMP needs rationals in lowest terms with a positive denominator, which the two-integer
  // constructor does not ensure.
  r.canonicalize();
  return pool.from_rational(r);
}

ExprId scaled_by_rational(ExprPool& pool, int64_t p, int64_t q, ExprId e) {
  if (p == 1 && q == 1) return e;
  if (p == -1 && q == 1) return pool.mul({pool.integer_i32(-1), e});
  const ExprId c = rational_from_i64s(pool, p, q);
  return pool.mul({c, e});
}

// Tries the forms in a fixed order and returns the first match: integer, rational, multiple of one
// square root, multiple of a fourth root or its inverse, rational plus square root, and two square
// roots. Moving a later search forward could replace a simpler form by a more complicated one.
ExprId recognize_constant(ExprPool& pool, double v) {
  if (std::fabs(v) <= 2147483647.0 && v - std::trunc(v) == 0) return pool.integer_i64(static_cast<int64_t>(v));
  // NaN and infinities fail the range test above and end here as 0, so a caller that must tell
  // them apart has to check first.
  if (!std::isfinite(v)) return pool.integer_i32(0);
  if (auto f = continued_fraction(std::fabs(v), 4096)) return rational_from_i64s(pool, v < 0 ? -f->h : f->h, f->k);
  const std::vector<int> table = squarefree_table();
  for (int d : table)
    if (auto r = scaled_hit(pool, v / std::sqrt(double(d)), 256, surd(pool, d))) return *r;
  for (int n : fourth_root_radicands()) {
    const double t = std::pow(double(n), 0.25);
    const ExprId base = pool.integer_i32(n);
    if (auto r = scaled_hit(pool, v / t, 64, pool.pow(base, pool.rational_i32(1, 4)))) return *r;
    if (auto r = scaled_hit(pool, v * t, 64, pool.pow(base, pool.rational_i32(-1, 4)))) return *r;
  }
  for (int t = 1; t <= 24; ++t)
    for (int d : table)
      for (int b = -32; b <= 32; ++b) {
        if (b == 0) continue;
        // Looks for v = (r + b√d)/t. For v = (1 + √5)/2, t = 2, d = 5 and b = 1 leave w = 1, which
        // gives 1/2 + √5/2.
        const double w = t * v - b * std::sqrt(double(d));
        const double r = std::round(w);
        if (std::fabs(r) <= 1e9 && std::fabs(w - r) <= (std::fabs(t * v) + 1) * 1e-11) {
          const ExprId rational = rational_from_i64s(pool, static_cast<int64_t>(r), t);
          const ExprId root = scaled_by_rational(pool, b, t, surd(pool, d));
          return pool.add({rational, root});
        }
      }
  for (int e = 1; e <= 16; ++e)
    for (size_t i = 0; i < table.size() && table[i] <= 30; ++i)
      for (size_t j = i + 1; j < table.size() && table[j] <= 30; ++j)
        for (int g = -24; g <= 24; ++g) {
          if (g == 0) continue;
          // Solves e·v = r√dᵢ + g√dⱼ for r. For v = √2 + √3, e = 1 and g = 1 give u = 1.
          const double u = (e * v - g * std::sqrt(double(table[j]))) / std::sqrt(double(table[i]));
          const double r = std::round(u);
          if (r != 0 && std::fabs(r) <= 1e9 && std::fabs(u - r) <= (std::fabs(e * v) + 1) * 1e-11) {
            const ExprId first = scaled_by_rational(pool, static_cast<int64_t>(r), e, surd(pool, table[i]));
            const ExprId second = scaled_by_rational(pool, g, e, surd(pool, table[j]));
            return pool.add({first, second});
          }
        }
  // Last resort: the exact binary value of the double, a fraction whose denominator is a power of
  // two.
  const mpq_class exact(v);
  return pool.rational_from_integers(exact.get_num(), exact.get_den());
}

std::optional<ExprId> recognize_constant_checked(ExprPool& pool, double v, const ConstantResidual& residual) {
  if (!std::isfinite(v)) return std::nullopt;
  const ExprId candidate = recognize_constant(pool, v);
  const ExprId r = residual(candidate);
  // When the residual evaluates exactly, that value decides alone: zero accepts the candidate,
  // anything else rejects it.
  if (auto exact = eval_exact(r, pool, {})) {
    if (*exact == 0) return candidate;
    return std::nullopt;
  }
  IntervalEnv env(128);
  auto ball = interval_eval(env, r, pool);
  if (!ball || !ball->contains_zero()) return std::nullopt;
  const double width = mpfr_get_d(ball->diameter_upper().get(), MPFR_RNDU);
  // Containing zero means little for a wide interval, so its diameter, rounded up, must also be at
  // most 2⁻¹⁰⁰·(1 + |v|).
  if (!(width <= std::ldexp(1.0, -100) * (1 + std::fabs(v)))) return std::nullopt;
  return candidate;
}

}  // namespace quorvane
