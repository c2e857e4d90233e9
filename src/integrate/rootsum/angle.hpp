#pragma once
// The angle of a + i·b as a sum of arctangents of polynomials (Rioboo's
// conversion), for the real part of a logarithm at a complex root: atan(b/a)
// has the right derivative but jumps by π wherever a changes sign, so an
// antiderivative built with it is wrong across those points. Arctangents of
// polynomials have no poles and never jump.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Σ atan(Pⱼ) whose derivative is that of arg(a + i·b), for a and b
// polynomials in one symbol with coefficients in Q(√N) (rationals and square
// roots of rational multiples of one rational N); none for anything else,
// for a = 0, or past degree 64.
std::optional<ExprId> continuous_angle(ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
