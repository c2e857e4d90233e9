#pragma once
// Special functions of balls through Arb, the ball library built on FLINT:
// its gamma, digamma and error functions are far faster than bounds built
// from MPFR point values, and their radii are as rigorous; its Hurwitz zeta
// gives the point values of trigamma, its polylogarithm those of Li2.
#include <arb.h>

#include <optional>

#include "validated/arb_ball.hpp"

namespace quorvane {

enum class ArbFunction : uint8_t { Gamma, Digamma, Erf, Erfc, Trigamma, LambertW, LambertWLower, Dilog };

// f applied to x, evaluated at x's precision plus guard_bits and rounded to
// x's precision; none when Arb's result is not finite (a pole in the ball, or
// an argument outside the domain). LambertW is the principal branch W0, LambertWLower the
// lower real branch W−1 (on −1/e ≤ x < 0); Dilog
// is Li2, real on x <= 1.
std::optional<ArbBall> arb_unary(const ArbBall& x, ArbFunction f, uint32_t guard_bits = 0);
// f at the exact point x, evaluated at p + guard_bits bits and rounded to p.
std::optional<ArbBall> arb_point_value(mpfr_srcptr x, ArbFunction f, uint32_t p, uint32_t guard_bits);

// The same ball in Arb: the midpoint copied exactly, the radius rounded up.
void to_arb(arb_ptr out, const ArbBall& x);
// An Arb ball at p bits: the midpoint rounded to nearest, its rounding error
// joining the radius (nothing is added when it is exact); none when it is
// not finite.
std::optional<ArbBall> from_arb(arb_srcptr x, uint32_t p);

}  // namespace quorvane
