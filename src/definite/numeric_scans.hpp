#pragma once
// Numeric scans that refuse a fundamental-theorem difference where a defect
// is seen: a blow-up of the integrand (also for sampled parameter values), a
// stretch where the antiderivative is undefined while the integrand is
// finite, and a jump of the antiderivative. They never prove convergence.
#include <optional>
#include <string>

#include "eval/evaluate.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

std::optional<std::string> find_blow_up(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                        const F64Bindings& bindings);
std::optional<std::string> parameter_sweep(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);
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
