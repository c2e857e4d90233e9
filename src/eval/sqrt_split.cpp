// The numeric test behind rewriting sqrt(a) as sqrt(b)/sqrt(c) in one variable.
#include <algorithm>
#include <cmath>

#include "eval/float_eval.hpp"

namespace quorvane {

namespace {
// Each magnitude comes with both signs, so a radicand negative on one side of zero can still be
// sampled on the other.
constexpr double kSamplePoints[] = {0.1237, -0.1237, 0.3719, -0.3719, 0.6113,
                                    -0.6113, 1.4231, -1.4231, 2.8123, -2.8123};
constexpr double kRelativeTolerance = 1e-9;
}  // namespace

std::optional<unsigned> sqrt_split_agreement(ExprId a, ExprId b, ExprId c, ExprId var, ExprPool& pool) {
  const ExprId lhs = pool.func("sqrt", {a});
  const ExprId sqrt_b = pool.func("sqrt", {b});
  const ExprId sqrt_c = pool.func("sqrt", {c});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inv_sqrt_c = pool.pow(sqrt_c, minus_one);
  const ExprId rhs = pool.mul({sqrt_b, inv_sqrt_c});
  unsigned agreeing = 0;
  for (double t : kSamplePoints) {
    const F64Bindings bindings{{var, t}};
    auto x1 = try_eval_f64(lhs, bindings, pool);
    auto x2 = try_eval_f64(rhs, bindings, pool);
    // A point without a finite value on both sides counts neither for nor against.
    if (!x1 || !x2 || !std::isfinite(*x1) || !std::isfinite(*x2)) continue;
    // The + 1 keeps the bound from vanishing near zero; for values near 3 the allowed gap is about
    // 4e-9.
    if (std::abs(*x1 - *x2) > (std::max(std::abs(*x1), std::abs(*x2)) + 1) * kRelativeTolerance) return std::nullopt;
    ++agreeing;
  }
  // 0 means no point could be compared, nullopt that one disagreed.
  return agreeing;
}

}  // namespace quorvane
