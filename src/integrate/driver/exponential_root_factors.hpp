#pragma once
// An exponential factor under a square root leaves it: √(g·e^u) = √g·e^(u/2)
// for real u, since e^u > 0 (√(a·b) = √a·√b where b ≥ 0), and so for every
// half-integer power. The root that stays is one the square-factor stages
// read: √(x²·eˣ) is √(x²)·e^(x/2), whose sign they keep continuous at 0,
// where the whole would be integrated as if it were x·e^(x/2).
#include "kernel/pool.hpp"

namespace quorvane {

// f with each √(g·e^u) and (g·e^u)^(k/2), u a polynomial in x with rational
// coefficients, written √g·e^(u/2) and g^(k/2)·e^(k·u/2); f itself when it
// has none.
ExprId exponentials_out_of_roots(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
