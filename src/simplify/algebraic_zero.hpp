#pragma once
// The exact zero test of algebraic constants: those built from rationals by
// sums, products, integer powers and radicals (rational powers, sqrt), and
// sin, cos, tan at rational multiples of π (cos(π/5) − (1 + √5)/4). A ball
// never shows such a constant to be 0, but a nonzero one cannot be smaller
// than a bound read from its expression: written as U/V with U, V algebraic
// integers of a field of degree D whose conjugates are at most u and l in
// size, a nonzero value has |U·N| ≥ 1 for the norm N of the other conjugates,
// so |U/V| ≥ 1/(u^(D−1)·l). A ball inside that bound is a proof of zero.
#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Bits b with |e| ≥ 2^-b unless e = 0, for an algebraic constant as above;
// none for any other expression or a bound too weak to reach with balls.
std::optional<uint32_t> zero_separation_bits(ExprId e, ExprPool& pool);

// Whether an algebraic constant is zero: the one zero test of such constants.
// Sums and products of square roots of rationals are decided exactly (see
// surd_field.hpp), sums of other radicals of rationals that cancel term by
// term are proved zero (radical_sum.hpp); others are decided by balls refined
// until they exclude 0 or fall inside the separation bound. None for other expressions, or when the balls
// stop short (a part without a ball): undecided, never read as non-zero.
std::optional<bool> algebraic_constant_is_zero(ExprId e, ExprPool& pool);

}  // namespace quorvane
