/*
 * Differentiates polynomials in θ coefficient by coefficient, and quotients of them from
 * derivatives the caller has already taken.
 */
#include "integrate/risch/tower/derivation.hpp"

namespace quorvane {

// Degree i stays in place as c_i' + i·w·c_i, so θ^2 gives 2w·θ^2.
TPoly tpoly_derivative_exp(const TPoly& c, const RatFn& w) {
  TPoly out;
  out.reserve(c.size());
  for (size_t i = 0; i < c.size(); ++i)
    out.push_back(
        RatFn::add(ratfn_derivative(c[i]), RatFn::mul(RatFn::mul(RatFn::from_int(int64_t(i)), w), c[i])));
  while (!out.empty() && out.back().is_zero()) out.pop_back();
  return out;
}

// Each θ^j also feeds degree j − 1. A constant leading coefficient vanishes: θ^2 with w = 1/x
// gives [0, 2/x, 0], trimmed to (2/x)·θ.
TPoly tpoly_derivative_log(const TPoly& c, const RatFn& w) {
  TPoly out(c.size());
  for (size_t j = 0; j < c.size(); ++j) {
    out[j] = RatFn::add(out[j], ratfn_derivative(c[j]));
    if (j > 0) out[j - 1] = RatFn::add(out[j - 1], RatFn::mul(RatFn::mul(RatFn::from_int(int64_t(j)), w), c[j]));
  }
  while (!out.empty() && out.back().is_zero()) out.pop_back();
  return out;
}

TExpr texpr_quotient_rule(const TPoly& n, const TPoly& d, const TPoly& dn, const TPoly& dd) {
  const TPoly num = tpoly_add(tpoly_mul(dn, d), tpoly_scale(tpoly_mul(n, dd), RatFn::from_int(-1)));
  return TExpr::make(num, tpoly_mul(d, d));
}

}  // namespace quorvane
