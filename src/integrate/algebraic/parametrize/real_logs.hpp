#pragma once
// Logarithms made real where the integrand is: the rational integrator writes
// log u without absolute value, and after a substitution u may be negative
// on part of the region where the integrand is real (log((√(1 − x²) − 1)/x)
// for x > 0), which leaves an answer that is complex there.
#include "kernel/pool.hpp"

namespace quorvane {

// F with log u → log(−u) where u < 0 at every admissible sample point of f
// and R, and log u → ½·log(u²) where u takes both signs there; each differs
// from log u by a constant on every interval where u keeps its sign.
// Parameters are sampled at values of both signs.
ExprId real_logarithms(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);

}  // namespace quorvane
