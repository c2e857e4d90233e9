#pragma once
// A logarithm made real on two stretches where the integrand is real, as
// ½·log(u²), jumps between them where u is complex and u² crosses the cut:
// log((2x − 1 + 2√(x² − x − 3))²) turns by 4πi at x = ½, inside the stretch
// where √(x² − x − 3) is imaginary. log u itself is continuous across that
// stretch (u stays off its cut there) and differs from ½·log(u²) by a
// constant on each real stretch: the answer is then complex by a constant
// where u < 0, but has no jump where the integrand is finite.
#include "kernel/pool.hpp"

namespace quorvane {

// F with each log(w^n), n an even integer and w depending on x, written
// n·log w; F itself when it has none.
ExprId logarithms_of_even_powers_split(ExprId F, ExprId x, ExprPool& pool);

}  // namespace quorvane
