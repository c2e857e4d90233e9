#pragma once
// Lambert W (principal branch) as a certified bracket and trigamma, at
// arbitrary precision; MPFR has neither.
#include <optional>
#include <utility>

#include "kernel/numbers.hpp"
#include "validated/arb_ball.hpp"
#include "validated/validated_error.hpp"

namespace quorvane {

// (lower, upper) at p bits with lower <= W0(x) <= upper for every x the
// argument stands for; none for NaN, infinities, x below -1/e, or when no end
// certifies after 400 doublings of the step.
std::optional<std::pair<Mpfr, Mpfr>> lambert_w_mpfr(mpfr_srcptr x, uint32_t p);

// The refusal of a Lambert W expansion over an enclosure that reaches the
// branch point -1/e or below.
ValidatedError lambert_w_branch_point_error();

// A ball enclosing a·e^a at precision q; none when the exponential has no ball.
std::optional<ArbBall> lambert_inverse_ball(mpfr_srcptr a, uint32_t q);

// psi1(x) rounded to x's precision; none at the poles (0 and the negative
// integers), for non-finite x, when sin(pi x) rounds to 0, and when the
// recurrence would need more than 1,000,000 steps.
std::optional<Mpfr> trigamma_mpfr(mpfr_srcptr x);
std::optional<double> trigamma_f64(double x);

}  // namespace quorvane
