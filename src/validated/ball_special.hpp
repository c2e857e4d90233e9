#pragma once
// Ball enclosures of the special built-in functions. Each encloses the image
// of its argument ball or answers none when the ball leaves the function's
// real domain or may hold a singular point. The argument's ends are taken
// outward, so a function evaluated at its ends covers every point of the ball.
#include <optional>

#include "validated/arb_ball.hpp"

namespace quorvane {

// MPFR's Bessel, Γ, ψ and Li2 cannot be interrupted, and their time grows
// steeply with the working precision (seconds past a few thousand bits, hours
// near the largest precisions). Every call first polls the budget (throwing
// BudgetExhausted), and no call is made at a working precision past this.
inline constexpr mpfr_prec_t kMaxSpecialFunctionPrec = 4096 + 32;
bool special_function_call_allowed(mpfr_prec_t working_precision);

std::optional<ArbBall> ball_erf(const ArbBall& x);
std::optional<ArbBall> ball_erfc(const ArbBall& x);
// J0 (n = 0) or J1 (n = 1).
std::optional<ArbBall> ball_bessel_j(const ArbBall& x, long n);
std::optional<ArbBall> ball_gamma(const ArbBall& x);
std::optional<ArbBall> ball_digamma(const ArbBall& x);
std::optional<ArbBall> ball_trigamma(const ArbBall& x);
std::optional<ArbBall> ball_dilog(const ArbBall& x);
std::optional<ArbBall> ball_lambert_w(const ArbBall& x);
// The lower real branch W−1 over a ball inside [−1/e, 0).
std::optional<ArbBall> ball_lambert_w_lower(const ArbBall& x);
// S (sine = true) or C.
std::optional<ArbBall> ball_fresnel(const ArbBall& x, bool sine);
std::optional<ArbBall> ball_si(const ArbBall& x);
std::optional<ArbBall> ball_ci(const ArbBall& x);
std::optional<ArbBall> ball_ei(const ArbBall& x);
std::optional<ArbBall> ball_shi(const ArbBall& x);
std::optional<ArbBall> ball_chi(const ArbBall& x);
std::optional<ArbBall> ball_li(const ArbBall& x);

// Li2(x) for x <= 1 at precision p.
std::optional<ArbBall> dilog_point_ball(mpfr_srcptr x, uint32_t p);
// ψ1(x) for x > 0 as a ball at precision p (recurrence plus the enveloping
// asymptotic series with its first omitted term as error bound).
std::optional<ArbBall> trigamma_point_ball(mpfr_srcptr x, uint32_t p);

}  // namespace quorvane
