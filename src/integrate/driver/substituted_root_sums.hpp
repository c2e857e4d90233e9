#pragma once
// Sums over roots that stay whole in a u-substitution's answer. Rational
// integration writes them with principal logarithms Σ r·log(t − φ(r)): a
// conjugate pair of roots adds up to a real value for every real t, but the
// term of a real root r is real only where t − φ(r) > 0, and φ(r) is a real
// pole of the integrand in t. So the answer is real along x exactly when no
// real pole of G(t) lies in the range that u = t sweeps out there.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// The answer A(t) of ∫G(t) dt, to be read at t = u(x), when its sums over
// roots are real for every real x: A itself when every real pole of G lies
// below the range of u (sin and cos sweep [−1, 1], e^(a·x + b) sweeps
// (0, ∞), anything else the whole line); A with every logarithm inside a sum
// over roots negated (a real constant apart) when they all lie above it;
// none when a pole lies inside, G is no rational function of t, u is not real
// on the real line, or A has no real value at a point of the range.
std::optional<ExprId> root_sums_real_on_range(ExprId A, ExprId G, ExprId t, ExprId u, ExprId x, ExprPool& pool);

}  // namespace quorvane
