#pragma once
// A solution's value as doubles for `solve(..., numeric=True)`, read only
// from an enclosure narrow enough to fix every bit of them: the root
// 5·10^-61 of x² − 2·10^60·x + 1, written 10^60 − √(10^120 − 1), cancels 400
// bits, and the midpoint of a 192-bit ball of it is 0.
#include <complex>
#include <optional>

#include "kernel/pool.hpp"
#include "solver/ball_screening.hpp"

namespace quorvane::solver {

// The value's real and imaginary parts, or absent when no enclosure up to
// 2^16 bits pins them (a parameter, or a value nothing narrows): the caller
// keeps the expression then.
std::optional<std::complex<double>> pinned_value(BallMemo& memo, ExprId value, ExprPool& pool);

}  // namespace quorvane::solver
