#pragma once
// Coates' function as an expression in x and √P: vertical · Π (Y − line) /
// denominator on the model, written so that it keeps its floating-point value
// near the points of its divisor (where the integrand has its poles and
// numeric checks sample): the powers of x − r at the divisor's abscissae stay
// powers instead of being multiplied out, and a factor Y − line that vanishes
// at a point of the divisor is written (Q − line²)/(Y + line), the same
// function without the difference of nearly equal values.
#include <vector>

#include "integrate/algebraic/curves/coates_construction.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The function of a state whose pair is the identity; points are the
// divisor's, on y² = P.
ExprId coates_function_expr(const CoatesDivisor& d, const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x,
                            ExprPool& pool);

}  // namespace quorvane
