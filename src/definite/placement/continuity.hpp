#pragma once
// Continuity decided by the form of an expression before any scan: a
// polynomial, exp(−a·x), sin(a·x), x^(a + 1), log(x + a), atan(x/√a) have no
// pole, no jump and no stretch without a real value between the bounds, for
// every value the declared domains admit, and the numeric scans for those
// have nothing to find.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// Whether e is real and continuous in x on the open interval (lo, hi), lo
// below hi, lo finite and hi finite or +∞, for every admissible value of its parameters: built
// from x, real constants, sums, products, powers (a base positive inside
// unless the exponent is a natural number), sin, cos, exp and the other
// functions continuous on the real line, and log and sqrt of arguments
// positive inside. False when that is not shown (not: discontinuous).
bool continuous_inside(ExprId e, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

// The same where `conditions` on the parameters hold: the parts free of x
// need be real only there (1/√(4a − 1)·atan((2ax + 1)/√(4a − 1)) under
// 4a − 1 > 0).
bool continuous_inside_under(ExprId e, ExprId x, ExprId lo, ExprId hi, const std::vector<SideCondition>& conditions,
                             ExprPool& pool);

}  // namespace quorvane
