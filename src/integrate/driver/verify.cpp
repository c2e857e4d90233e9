#include "integrate/driver/verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/driver/power_forms.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Eight positive points, then their negatives; away from small integers and
// common poles so a spurious agreement is unlikely, and two of them near 0 so
// that integrands real only on a short interval (1/√(1 − 9x²)) are sampled.
constexpr std::array<double, 8> kPositivePoints = {0.0617, 0.1843, 0.3719, 0.9137, 1.4231, 2.1719, 2.8123, 3.6411};
// Farther out, for integrands real only there (√(x − 3) beside log(3x + 2)).
constexpr std::array<double, 4> kFarPoints = {4.7173, 6.2291, 8.8317, 13.1719};
// Values for the symbols other than x, of both signs, cycled so each sample
// point sees a different combination: an answer right only for one sign of a
// parameter disagrees somewhere it is real.
constexpr std::array<double, 5> kParameterValues = {1.3172, -0.7413, 2.2391, -1.9127, 0.5381};
constexpr double kRelativeTolerance = 1e-7;
constexpr int kMinAgreeingPoints = 2;

// d/dx F, through the exponential form of symbolic powers when F has them.
std::optional<ExprId> derivative_of(ExprId F, ExprId x, ExprPool& pool) {
  auto d = diff(F, x, pool);
  if (!d) d = diff(powers_as_exponentials(F, x, pool), x, pool);
  if (!d) return std::nullopt;
  return simplify(d->value, pool).value;
}

}  // namespace

bool samples_agree(double a, double b) {
  const double tolerance = (std::max(std::fabs(a), std::fabs(b)) + 1.0) * kRelativeTolerance;
  return !(std::fabs(a - b) > tolerance);
}

bool derivative_matches_exactly(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = derivative_of(F, x, pool);
  if (!d) return false;
  const ExprId s = *d;
  const ExprId residual = pool.add({s, pool.mul({pool.integer(BigInt::from_i64(-1)), f})});
  const ExprId r = simplify(residual, pool).value;
  const ExprId zero = pool.integer(BigInt::from_i64(0));
  if (r == zero) return true;
  // The simplifier keeps x^(3/2)·x^(−1), sqrt(x) and x^(1/2), and (3/2)^(−1)
  // apart; the same residual with those read alike.
  return simplify(power_normal_form(r, pool), pool).value == zero;
}

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  // Differentiation takes numeric exponents only: x^(y+1) and 2^x are
  // compared as exp((y + 1)·log x) and exp(x·log 2), their definitions; f is
  // read the same way so that the exact test sees like forms.
  F = powers_as_exponentials(F, x, pool);
  f = powers_as_exponentials(f, x, pool);
  if (derivative_matches_exactly(F, f, x, pool)) return Verdict::Exact;
  auto d = derivative_of(F, x, pool);
  if (!d) return Verdict::Rejected;
  const ExprId dF = *d;
  absl::flat_hash_set<ExprId> symbol_set;
  collect_symbols(dF, pool, symbol_set);
  collect_symbols(f, pool, symbol_set);
  symbol_set.erase(x);
  std::vector<ExprId> parameters(symbol_set.begin(), symbol_set.end());
  std::ranges::sort(parameters);
  int count = 0;
  std::size_t sample = 0;
  for (const auto& tier : {std::span<const double>(kPositivePoints), std::span<const double>(kFarPoints)}) {
    // The far points only where the near ones leave too few real samples.
    if (count >= kMinAgreeingPoints) break;
    for (const double sign : {1.0, -1.0}) {
      for (const double p : tier) {
        F64Bindings at;
        at.emplace(x, sign * p);
        for (std::size_t j = 0; j < parameters.size(); ++j)
          at.emplace(parameters[j], kParameterValues[(sample + 2 * j) % kParameterValues.size()]);
        ++sample;
        const std::optional<double> a = try_eval_f64(dF, at, pool);
        const std::optional<double> b = try_eval_f64(f, at, pool);
        if (!a || !b || !std::isfinite(*b)) continue;
        // A NaN with parameters present: the candidate is not real for this
        // choice of their signs (√(a·b) with a·b < 0), so the point does not
        // compare; an infinity is a pole of F' where f is finite.
        if (std::isnan(*a) && !parameters.empty()) continue;
        if (!std::isfinite(*a)) return Verdict::Rejected;
        if (!samples_agree(*a, *b)) return Verdict::Rejected;
        ++count;
      }
    }
  }
  return count < kMinAgreeingPoints ? Verdict::Rejected : Verdict::Numeric;
}

}  // namespace quorvane
