#pragma once
// Fresnel integrals S(x) = ∫₀ˣ sin(πt²/2) dt and C(x) = ∫₀ˣ cos(πt²/2) dt at
// arbitrary precision: power series below |x| = 6, the asymptotic expansion in
// the auxiliary functions f and g from there on.
#include <optional>
#include <utility>

#include "validated/arb_ball.hpp"

namespace quorvane {

// (S ball, C ball) at precision p; none for NaN and infinite x, when the
// series has not met its tolerance after 400 terms, or when an asymptotic
// error term is not finite.
std::optional<std::pair<ArbBall, ArbBall>> fresnel_mpfr(mpfr_srcptr x, uint32_t p);

// (S, C) as doubles from fresnel_mpfr at 96 bits; none for non-finite x.
std::optional<std::pair<double, double>> fresnel_f64(double x);

// The ball at precision p around v carrying the absolute error e, grown by
// the rounding of v to p bits and a relative margin of 2^-(p-2).
ArbBall float_error_ball(mpfr_srcptr v, mpfr_srcptr e, uint32_t p);

}  // namespace quorvane
