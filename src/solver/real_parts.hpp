#pragma once
// The imaginary unit i in the equations of the exact solver: the solver's
// ring holds it as one more parameter, which knows nothing of i² = −1. Its
// powers are reduced first (1 + i·i is 0, not a parameter's polynomial).
// Where every unknown and every parameter is declared in a real domain, an
// equation A + i·B = 0 whose A and B are free of i holds exactly where A = 0
// and B = 0: solving the pair gives the real solutions as numbers free of i,
// where the roots of the equation itself (a square root of a complex number)
// may hide that they are real.
#include <vector>

#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"

namespace quorvane::solver {

// The equations over the ring (unknowns then parameters) with i read as
// above; unchanged when the ring does not hold i.
std::vector<ideal::GbPoly> read_imaginary_unit(const std::vector<ideal::GbPoly>& equations,
                                               const std::vector<ExprId>& ring, const ExprPool& pool);

}  // namespace quorvane::solver
