#pragma once
// Special functions of balls through Arb, the ball library built on FLINT:
// its gamma, digamma and error functions are far faster than bounds built
// from MPFR point values, and their radii are as rigorous.
#include <optional>

#include "validated/arb_ball.hpp"

namespace quorvane {

enum class ArbFunction : uint8_t { Gamma, Digamma, Erf, Erfc };

// f applied to x at x's precision; none when Arb's result is not finite
// (a pole in the ball, or an argument outside the domain).
std::optional<ArbBall> arb_unary(const ArbBall& x, ArbFunction f);

}  // namespace quorvane
