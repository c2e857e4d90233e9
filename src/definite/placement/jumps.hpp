#pragma once
// Where an antiderivative jumps although the integrand is continuous (the
// tan(x/2) of a Weierstrass substitution), and by how much: F(b) - F(a) is
// the integral only once the increments F(c+) - F(c-) at those points inside
// the interval are subtracted, and F at such a bound is its one-sided limit.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// The poles in [lower, upper] of every tan, cot, sec and csc of an argument
// affine in x inside F, as exact points (x = (pi/2 + k pi - beta)/alpha and
// the like), each once. lower < upper are the bounds, lo and hi their values:
// doubles only list the candidates, the sign decider places each against the
// bounds. None when one is not placed, or too many lie between.
std::optional<std::vector<ExprId>> trig_pole_points(ExprId big_f, ExprId x, ExprId lower, ExprId upper, double lo,
                                                    double hi, ExprPool& pool);

// An exact point near `at` (a rational multiple of pi with a small
// denominator, or a small rational), for a jump located numerically.
std::optional<ExprId> exact_point_near(double at, ExprPool& pool);

// F(c+) - F(c-), both one-sided limits finite and their difference matching
// F's increment across c in floating point on every instance (the parameters
// of F put in; one empty instance when F has none); none otherwise. Throws
// BudgetExhausted when a limit stopped on the budget.
std::optional<ExprId> jump_at(ExprId big_f, ExprId x, ExprId c, const std::vector<SubsMap>& instances,
                              ExprPool& pool);

}  // namespace quorvane
