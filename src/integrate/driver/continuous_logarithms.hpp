#pragma once
// log u of a rational function u turns by πi where u turns sign (log(x + 3/2)
// beside the antiderivative of log(p²), where p has the root −3/2); ½·log(u²)
// does not, and the two differ by a constant on each side of the root. Where
// u is complex the other way holds: ½·log(u²) turns by πi where u² crosses
// the cut (u = ±i), which log u does not (log(2x − 1 + 2·√(x² − x)) runs on
// from the stretch where the root is imaginary to both real ones). The
// driver tries the spellings in turn and keeps one that is continuous.
#include "kernel/pool.hpp"

namespace quorvane {

// F with each log u of a rational function u of x that may be negative (no
// even power, not nonnegative by its form) written ½·log(u²); F itself when
// it has none.
ExprId logarithms_of_rational_functions_squared(ExprId F, ExprId x, ExprPool& pool);

// F with each log(u^(2k)) of an x-dependent u that is no rational function
// written 2k·log u; F itself when it has none.
ExprId logarithms_of_even_powers_split(ExprId F, ExprId x, ExprPool& pool);

// F with each log(P + Q·√g) whose argument is a square written out,
// (Q/2 + √g)², as 2·log(Q/2 + √g): log(2x² − 1 + 2x·√(x² − 1)) turns by 2πi
// at 0, where x + √(x² − 1) = e^(iθ) only reaches −1; F itself when it has
// none.
ExprId logarithms_of_expanded_squares(ExprId F, ExprId x, ExprPool& pool);

}  // namespace quorvane
