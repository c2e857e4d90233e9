#pragma once
// log u of a rational function u turns by πi where u turns sign (log(x + 3/2)
// beside the antiderivative of log(p²), where p has the root −3/2); ½·log(u²)
// does not, and the two differ by a constant on each side of the root.
#include "kernel/pool.hpp"

namespace quorvane {

// F with each log u of a rational function u of x that may be negative (no
// even power, not nonnegative by its form) written ½·log(u²); F itself when
// it has none.
ExprId logarithms_of_rational_functions_squared(ExprId F, ExprId x, ExprPool& pool);

}  // namespace quorvane
