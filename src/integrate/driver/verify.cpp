#include "integrate/driver/verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Eight positive points, then their negatives; away from small integers and
// common poles so a spurious agreement is unlikely, and two of them near 0 so
// that integrands real only on a short interval (1/√(1 − 9x²)) are sampled.
constexpr std::array<double, 8> kPositivePoints = {0.0617, 0.1843, 0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411};
constexpr double kRelativeTolerance = 1e-7;
constexpr int kMinAgreeingPoints = 2;

}  // namespace

bool samples_agree(double a, double b) {
  const double tolerance = (std::max(std::fabs(a), std::fabs(b)) + 1.0) * kRelativeTolerance;
  return !(std::fabs(a - b) > tolerance);
}

bool derivative_matches_exactly(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = diff(F, x, pool);
  if (!d) return false;
  const ExprId s = simplify(d->value, pool).value;
  const ExprId residual = pool.add({s, pool.mul({pool.integer(BigInt::from_i64(-1)), f})});
  const ExprId r = simplify(residual, pool).value;
  return r == pool.integer(BigInt::from_i64(0));
}

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  if (derivative_matches_exactly(F, f, x, pool)) return Verdict::Exact;
  auto d = diff(F, x, pool);
  if (!d) return Verdict::Rejected;
  const ExprId dF = simplify(d->value, pool).value;
  int count = 0;
  for (const double sign : {1.0, -1.0}) {
    for (const double p : kPositivePoints) {
      F64Bindings at;
      at.emplace(x, sign * p);
      const std::optional<double> a = try_eval_f64(dF, at, pool);
      const std::optional<double> b = try_eval_f64(f, at, pool);
      if (!a || !b || !std::isfinite(*b)) continue;
      if (!std::isfinite(*a)) return Verdict::Rejected;
      if (!samples_agree(*a, *b)) return Verdict::Rejected;
      ++count;
    }
  }
  return count < kMinAgreeingPoints ? Verdict::Rejected : Verdict::Numeric;
}

}  // namespace quorvane
