#pragma once
// Ball enclosures of the elementary and non-smooth functions beyond the five
// that are members of ArbBall. Each encloses the image of its argument ball
// or answers none when the ball leaves the real domain or may hold a pole.
#include <optional>

#include "validated/arb_ball.hpp"

namespace quorvane {

using MpfrUnaryFn = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(mid) with the radius rad·lipschitz (an upper bound of |f'| on the line;
// null for 1), plus the rounding of the correctly rounded midpoint value.
ArbBall lipschitz_image(const ArbBall& x, MpfrUnaryFn f, mpfr_srcptr lipschitz = nullptr);

std::optional<ArbBall> ball_tan(const ArbBall& x);
std::optional<ArbBall> ball_asin(const ArbBall& x);
std::optional<ArbBall> ball_acos(const ArbBall& x);
std::optional<ArbBall> ball_atan(const ArbBall& x);
std::optional<ArbBall> ball_sinh(const ArbBall& x);
std::optional<ArbBall> ball_cosh(const ArbBall& x);
std::optional<ArbBall> ball_tanh(const ArbBall& x);
std::optional<ArbBall> ball_asinh(const ArbBall& x);
std::optional<ArbBall> ball_acosh(const ArbBall& x);
std::optional<ArbBall> ball_atanh(const ArbBall& x);
// The real cube root, increasing on the whole line (cbrt(−8) = −2).
std::optional<ArbBall> ball_cbrt(const ArbBall& x);
ArbBall ball_abs(const ArbBall& x);
ArbBall ball_floor(const ArbBall& x);
ArbBall ball_ceil(const ArbBall& x);

}  // namespace quorvane
