#pragma once
// Taylor-model rules for the hyperbolic functions and their inverses, and the
// helpers the inverse rules share.
#include <optional>

#include "validated/taylor/series_rule.hpp"

namespace quorvane {

TmResult tm_sinh_cosh(const TaylorModel& x, bool is_sinh);
TmResult tm_tanh(const TaylorModel& x);
TmResult tm_acosh(const TaylorModel& x);
TmResult tm_asinh(const TaylorModel& x);
TmResult tm_atanh(const TaylorModel& x);

// Taylor coefficients b_0 .. b_(count-1) of (t² + s)^(-1/2) at t = c.
std::expected<std::vector<ArbBall>, ValidatedError> inv_sqrt_quadratic_series(const ArbBall& c, long s, uint64_t count,
                                                                              uint32_t p);
// An upper bound of q^m / (m·(1 - q)), q the upper end of dist/rho: the tail
// past m of a series whose k-th coefficient is at most 1/(k·rho^k).
std::optional<Mpfr> cauchy_tail_bound(mpfr_srcptr dist, mpfr_srcptr rho, uint64_t m, uint32_t p);
// b when present and smaller than a, else a.
Mpfr min_optional_bound(Mpfr a, std::optional<Mpfr> b);

}  // namespace quorvane
