#pragma once
// The two real branches of the Lambert W function in double precision: the
// principal W0 (W ≥ −1) and the lower W−1 (W ≤ −1, on −1/e ≤ x < 0).
#include <optional>

namespace quorvane::kernels {

// The lower limit of accepted arguments: -1/e less 1e-15, so that -1/e
// rounded to a double (which lies just below -1/e) still has its value -1.
inline constexpr double kLambertLowerLimit = -0.36787944117144333;

// W0(x): none for NaN, for x below kLambertLowerLimit, and when an iterate
// stops being finite (x = +inf). Arguments at or below -1/e within the
// accepted band give -1; every other argument gets its own value, also next
// to the branch point.
std::optional<double> lambert_w_f64(double x);

// W−1(x): none for NaN, for x below kLambertLowerLimit, for x ≥ 0 (W−1 runs
// to −∞ at 0) and when an iterate stops being finite.
std::optional<double> lambert_w_lower_f64(double x);

}  // namespace quorvane::kernels
