#include "integrate/driver/verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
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

// b^e with e neither an integer nor a rational is exp(e·log b) by the
// definition of the principal power; the differentiator takes only that form.
ExprId symbolic_powers_as_exponentials(ExprId e, ExprPool& pool) {
  std::vector<ExprId> stack{e};
  absl::flat_hash_set<ExprId> seen;
  SubsMap powers;
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    const ExprData& d = pool.node(n);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const NodeKind k = pool.kind(w->exp);
      if (k != NodeKind::Integer && k != NodeKind::Rational) {
        const ExprId base = symbolic_powers_as_exponentials(w->base, pool);
        const ExprId exponent = symbolic_powers_as_exponentials(w->exp, pool);
        const ExprId log_base = pool.func("log", {base});
        powers.emplace(n, pool.func("exp", {pool.mul({exponent, log_base})}));
        continue;
      }
    }
    for_each_child(d, Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  return powers.empty() ? e : subs(e, powers, pool);
}

// d/dx F, through the exponential form of symbolic powers when F has them.
std::optional<ExprId> derivative_of(ExprId F, ExprId x, ExprPool& pool) {
  auto d = diff(F, x, pool);
  if (!d) d = diff(symbolic_powers_as_exponentials(F, pool), x, pool);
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
  return r == pool.integer(BigInt::from_i64(0));
}

Verdict verify_antiderivative(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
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
