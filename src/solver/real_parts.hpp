#pragma once
// Equations read over the reals: where every unknown and every parameter is
// declared in a real domain, an equation A + i·B = 0 whose A and B are free
// of the imaginary unit i holds exactly where A = 0 and B = 0. Solving the
// pair gives the real solutions as numbers free of i, where the roots of the
// equation itself (a square root of a complex number) may hide that they
// are real.
#include <vector>

#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"

namespace quorvane::solver {

// The equations over the ring (unknowns then parameters), each holding i
// replaced by its real and imaginary parts (i² = −1); unchanged when the
// ring does not hold i or holds a symbol that may be complex.
std::vector<ideal::GbPoly> split_real_and_imaginary(const std::vector<ideal::GbPoly>& equations,
                                                    const std::vector<ExprId>& ring, const ExprPool& pool);

}  // namespace quorvane::solver
