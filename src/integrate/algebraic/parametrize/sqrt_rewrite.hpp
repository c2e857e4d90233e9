#pragma once
// Carrying a substitution x = X(t) through an integrand whose one radical is
// √P: x becomes X and every half-integer power of P becomes the matching
// integer power of what stands for √P. Anything else that depends on x
// (another radical, a function of x, a symbolic exponent) makes the rewriting
// fail, and the substitution that asked declines. Nothing is simplified.
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// e with x → X and P^(k/2) → S^k.
std::optional<ExprId> rewrite_sqrt_single(ExprId e, ExprId x, const QPoly& P, ExprId S, ExprId X, ExprPool& pool);

// e with x → X and P^(k/2) → S1^k·S2^k: the two factors stay apart in every
// power, so a caller can later replace a placeholder factor by itself.
std::optional<ExprId> rewrite_sqrt_split(ExprId e, ExprId x, const QPoly& P, ExprId S1, ExprId S2, ExprId X,
                                         ExprPool& pool);

// Whether e equals P/Q as a rational function of x (compared as functions,
// not as trees). A constant e never matches.
bool matches_rational_function(ExprId e, ExprId x, const QPoly& P, const QPoly& Q, const ExprPool& pool);

}  // namespace quorvane
