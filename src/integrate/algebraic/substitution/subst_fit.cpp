#include "integrate/algebraic/substitution/subst_fit.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/evaluate.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/algebraic/elliptic/callables.hpp"
#include "integrate/algebraic/elliptic/constants.hpp"
#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "integrate/gate/least_squares.hpp"
#include "integrate/rational/hermite.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxDenominatorDegree = 8;
constexpr std::size_t kMaxBasis = 12;
constexpr double kFitStart = -3.0;
constexpr double kPastRealRoot = 0.4;
constexpr double kFitStep = 0.0913;
constexpr double kFitSpan = 7.0;
constexpr double kSmallestDenominator = 0.001;
constexpr uint32_t kCheckPrecision = 128;
constexpr int kCheckedPoints = 3;
const FitOptions kFitOptions{1e-7, 1e-10, 1e-12, 60};

// The doubles of p's coefficients; none when one of them overflows, or
// underflows to 0 while it is not: the degree and roots come from these.
std::optional<F64Coefficients> to_doubles(const QPoly& p) {
  F64Coefficients c;
  for (const mpq_class& v : p) {
    const double d = v.get_d();
    if (!std::isfinite(d) || (d == 0 && v != 0)) return std::nullopt;
    c.push_back(d);
  }
  return c;
}

// Whether the constant expression r is zero: exactly, or in a 128-bit ball
// that holds 0 and is narrower than 2^−100·(1 + scale).
bool vanishes(ExprId r, double scale, const ExprPool& pool) {
  if (auto exact = eval_exact(r, pool, {})) return *exact == 0;
  IntervalEnv env(kCheckPrecision);
  auto ball = interval_eval(env, r, pool);
  if (!ball || !ball->contains_zero()) return false;
  const double width = mpfr_get_d(ball->diameter_upper().get(), MPFR_RNDU);
  return width <= std::ldexp(1.0, -100) * (1 + std::fabs(scale));
}

// Σ Pd_k·z^k for the constant z.
ExprId value_at(const QPoly& P, ExprId z, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (std::size_t k = 0; k < P.size(); ++k) {
    if (P[k] == 0) continue;
    const ExprId c = pool.from_rational(P[k]);
    const ExprId e = pool.integer_i64(int64_t(k));
    terms.push_back(pool.mul({c, pool.pow(z, e)}));
  }
  if (terms.empty()) return pool.integer_i32(0);
  return pool.add(std::move(terms));
}

// The remainder r1·u + r0 of P by u² + A·u + B as the constant r1² + r0²,
// zero exactly when the quadratic divides P: u^k ≡ p_k·u + q_k with
// p_{k+1} = q_k − A·p_k and q_{k+1} = −B·p_k.
ExprId remainder_square(const QPoly& P, ExprId A, ExprId B, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1), two = pool.integer_i32(2);
  ExprId p = pool.integer_i32(0), q = pool.integer_i32(1);
  std::vector<ExprId> r1, r0;
  for (std::size_t k = 0; k < P.size(); ++k) {
    if (P[k] != 0) {
      const ExprId c = pool.from_rational(P[k]);
      r1.push_back(pool.mul({c, p}));
      r0.push_back(pool.mul({c, q}));
    }
    const ExprId next_p = pool.add({q, pool.mul({minus_one, A, p})});
    q = pool.mul({minus_one, B, p});
    p = next_p;
  }
  const ExprId s1 = pool.add(std::move(r1)), s0 = pool.add(std::move(r0));
  return pool.add({pool.pow(s1, two), pool.pow(s0, two)});
}

// Whether the constant expression c is positive: exactly, or by a 128-bit ball.
bool positive(ExprId c, const ExprPool& pool) {
  if (auto exact = eval_exact(c, pool, {})) return *exact > 0;
  IntervalEnv env(kCheckPrecision);
  auto ball = interval_eval(env, c, pool);
  return ball && !ball->contains_zero() && ball->mid_f64() > 0;
}

// One squarefree factor of Pd with its multiplicity, and the roots doubles find for it.
struct FactorRoots {
  const QPoly& factor;
  uint64_t multiplicity;
  RootSplit roots;
};

// The ansatz over the roots of Pd: per root a logarithm (and an arctangent
// for a conjugate pair) and, for a root of multiplicity k, the powers 1 … k − 1
// of its reciprocal. Multiplicities come from the exact squarefree
// decomposition, every constant is confirmed against its exact factor, and a
// pair's quadratic must have a negative discriminant, decided exactly or at
// 128 bits. None when a constant is not confirmed or the basis is empty or too large.
std::optional<std::vector<ExprId>> ansatz_basis(const std::vector<FactorRoots>& factors, int64_t d, int64_t e, ExprId u,
                                                ExprPool& pool) {
  std::vector<ExprId> basis;
  const ExprId minus_one = pool.integer_i32(-1), two = pool.integer_i32(2), half = pool.rational_i32(1, 2);
  const ExprId minus_half = pool.rational_i32(-1, 2);
  for (int64_t k = 1; e >= d && k <= e - d + 1; ++k) basis.push_back(pool.pow(u, pool.integer_i64(k)));
  const auto reciprocal_powers = [&](ExprId base, uint64_t multiplicity, bool with_u) {
    for (uint64_t j = 1; j < multiplicity; ++j) {
      const ExprId inverse = pool.pow(base, pool.integer_i64(-int64_t(j)));
      basis.push_back(inverse);
      if (with_u) basis.push_back(pool.mul({u, inverse}));
    }
  };
  for (const FactorRoots& fr : factors) {
    for (double r : fr.roots.real) {
      // u + c with c = −r, confirmed by factor(−c) = 0.
      auto c = recognize_constant_checked(pool, -r, [&](ExprId cand) {
        return value_at(fr.factor, pool.mul({minus_one, cand}), pool);
      });
      if (!c) return std::nullopt;
      const ExprId linear = pool.add({u, *c});
      basis.push_back(pool.func("log", {linear}));
      reciprocal_powers(linear, fr.multiplicity, false);
    }
    for (const auto& [alpha, beta] : fr.roots.pairs) {
      // Q = u² + A·u + B with A = −2α, B = α² + β², confirmed by Q | factor.
      const ExprId A = recognize_constant(pool, -2 * alpha);
      auto B = recognize_constant_checked(pool, alpha * alpha + beta * beta,
                                          [&](ExprId cand) { return remainder_square(fr.factor, A, cand, pool); });
      if (!B) return std::nullopt;
      const ExprId four_b = pool.mul({pool.integer_i32(4), *B});
      const ExprId disc = pool.add({four_b, pool.mul({minus_one, pool.pow(A, two)})});  // 4B − A²
      if (!positive(disc, pool)) return std::nullopt;
      const ExprId u2 = pool.pow(u, two);
      const ExprId Q = pool.add({u2, pool.mul({A, u}), *B});
      // atan((u + A/2)·2/√(4B − A²)): the shift and scale follow from A and B exactly.
      const ExprId scale = pool.mul({two, pool.pow(disc, minus_half)});
      const ExprId shifted = pool.add({u, pool.mul({half, A})});
      basis.push_back(pool.func("log", {Q}));
      basis.push_back(pool.func("atan", {pool.mul({shifted, scale})}));
      reciprocal_powers(Q, fr.multiplicity, true);
    }
    if (basis.size() > kMaxBasis) return std::nullopt;
  }
  if (basis.empty()) return std::nullopt;
  return basis;
}

// F′ − Pn/Pd encloses 0 within 2^−100 at 128 bits at the first fit points.
bool derivative_matches_at_128_bits(ExprId F, const QPoly& Pn, const QPoly& Pd, ExprId u,
                                    const std::vector<double>& points, ExprPool& pool) {
  auto d = diff(F, u, pool);
  if (!d) return false;
  const ExprId numerator = qpoly_to_expr(Pn, u, pool);
  const ExprId denominator = qpoly_to_expr(Pd, u, pool);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId h = pool.mul({numerator, pool.pow(denominator, minus_one)});
  const ExprId residual = simplify(pool.add({d->value, pool.mul({pool.integer_i32(-1), h})}), pool).value;
  int checked = 0;
  for (double p : points) {
    if (checked == kCheckedPoints) break;
    budget_poll();
    const mpq_class at(p);
    const ExprId point = pool.from_rational(at);
    const ExprId r = subs(residual, SubsMap{{u, point}}, pool);
    const double scale = std::fabs(qpoly_eval(Pn, at).get_d() / qpoly_eval(Pd, at).get_d());
    if (!vanishes(r, scale, pool)) return false;
    ++checked;
  }
  return checked == kCheckedPoints;
}

}  // namespace

std::optional<ExprId> fitted_rational_antiderivative(const QPoly& Pn, const QPoly& Pd, ExprId u, ExprPool& pool) {
  const auto pn = to_doubles(Pn), pd = to_doubles(Pd);
  if (!pn || !pd) return std::nullopt;
  const int64_t d = qpoly_degree(Pd);
  if (d < 1 || d > kMaxDenominatorDegree) return std::nullopt;
  const int64_t e = std::max<int64_t>(qpoly_degree(Pn), 0);
  auto parts = squarefree_decomposition(qpoly_monic(Pd));
  if (!parts) return std::nullopt;
  std::vector<FactorRoots> factors;
  double start = kFitStart;
  for (const SquarefreeFactor& s : *parts) {
    if (qpoly_degree(s.factor) < 1) continue;
    auto coefficients = to_doubles(s.factor);
    if (!coefficients) return std::nullopt;
    auto zs = complex_roots_f64(*coefficients);
    if (!zs) return std::nullopt;
    factors.push_back({s.factor, s.multiplicity, split_real_roots(*zs)});
    for (double r : factors.back().roots.real) start = std::max(start, r + kPastRealRoot);
  }
  auto basis = ansatz_basis(factors, d, e, u, pool);
  if (!basis) return std::nullopt;
  std::vector<double> points;
  for (double t = start; t < start + kFitSpan; t += kFitStep)
    if (std::fabs(horner_f64(*pd, t)) > kSmallestDenominator) points.push_back(t);
  auto coefficients = least_squares_gate(*basis, u, points, polynomial_quotient(*pd, *pn), kFitOptions, pool);
  if (!coefficients) return std::nullopt;
  auto F = assemble_fitted_combination(*basis, *coefficients, kFitOptions, constant_recogniser(), pool);
  if (!F || !derivative_matches_at_128_bits(*F, Pn, Pd, u, points, pool)) return std::nullopt;
  return F;
}

}  // namespace quorvane
