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

// Whether balls show f finite on every point of [lo, hi] (its ends included,
// widened past their rounding). False when f has no ball somewhere.
bool bounded_on(ExprId f, ExprId x, double lo, double hi, ExprPool& pool);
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
