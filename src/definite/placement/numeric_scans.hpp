#pragma once
// Numeric scans that refuse a fundamental-theorem difference where a defect
// is seen: a stretch where the antiderivative is undefined while the
// integrand is finite, and a jump of the antiderivative; and the ball cover
// that shows an integrand finite on a closed interval.
#include <optional>
#include <string>

#include "eval/evaluate.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Whether balls show f finite on every point between the finite constant
// bounds a and b, ends included: the cover runs over the hull of the bounds'
// own balls, so no rounding of a bound (π − 355/113, a float next to a pole)
// leaves a point out. False when f or a bound has no ball somewhere.
bool bounded_between(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);
// Whether balls show e finite at x = c for a constant c, c taken as its own
// ball: a value doubles lose (1/(x − 1/10) at the float next to 1/10) is kept.
bool finite_at(ExprId e, ExprId x, ExprId c, ExprPool& pool);
std::optional<std::string> find_undefined_stretch(ExprId big_f, ExprId f, ExprId x, ExprPool& pool, double lo,
                                                  double hi);
// A point inside [lo, hi] where the antiderivative jumps: its increment there
// exceeds the integrand's bound and keeps doing so as the bracket shrinks.
struct Jump {
  double at;
  std::string text;  // why F(b) - F(a) alone is not the integral
};
std::optional<Jump> find_jump(ExprId big_f, ExprId f, ExprId x, ExprPool& pool, double lo, double hi);

// Shortest round-trip digits in exponent form ("2.5e16", "1e-7"), and with
// exactly three decimals ("1.250e7").
std::string exponent_text(double d);
std::string exponent_text3(double d);

}  // namespace quorvane
