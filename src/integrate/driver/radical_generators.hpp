#pragma once
// Every half-integer power of one radicand as a power of one generator:
// P^(1/2), P^(−1/2), P^(3/2) and (P^(1/2))^k become sqrt(P)^k, so the
// integrand meets the same stages however its square roots are spelled (the
// algebraic stage takes one generator and its integer powers). The driver
// rewrites the integrand so once, where it enters. Other roots are left
// alone: x^(1/3) and cbrt(x) differ for negative x and stay apart. So are
// nested roots (√(1 + √x)), whose stages depend on the inner root's spelling.
#include "kernel/pool.hpp"

namespace quorvane {

ExprId square_roots_as_one_generator(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
