#pragma once
// Hermite reduction on the curve y^n = P(x): f = g′ + h with g and h in the
// function field and every coefficient of h with a squarefree denominator, so
// that h has only simple poles at finite places. The derivation is diagonal
// in the integral basis w_i = y^i/d_i (w_i′ = e_i·w_i, e_i = (i/n)·P′/P −
// d_i′/d_i, whose poles are simple), so each component reduces by itself;
// each step removes the top power of one repeated factor of the denominator.
// The split is checked exactly (g′ + h = f) before it is returned.
#include <cstdint>
#include <expected>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct CurveHermite {
  std::vector<RatFn> g;  // n coefficients of 1, y, …, y^(n−1)
  std::vector<RatFn> h;
};

// f in power coordinates (missing coefficients are zero). Refused (coded):
// curves and integrands outside the caps, a step whose inverse modulo the
// repeated factor does not exist, a remainder that keeps a multiple pole, and
// a split that fails the check.
std::expected<CurveHermite, IntegrationError> hermite_reduce_curve(uint64_t n, const QPoly& P,
                                                                   const std::vector<RatFn>& f);

}  // namespace quorvane
