#pragma once
// The exact zero test of expressions built from radicals. Every radical of a
// rational is written over the generators p^(1/L) of its primes (and i for
// square roots of negatives), every other radical u^(k/m) over one generator
// u^(1/L) of its radicand; the expression becomes one fraction of
// polynomials in these generators and its other atoms, and the numerator is
// reduced by the relations (p^(1/L))^L = p, i² = −1, (u^(1/L))^L = u. A
// reduced numerator 0 proves the expression zero wherever it is defined. The
// monomials of the reduced prime generators are linearly independent over
// the rational functions of free symbols, so when those are the only other
// atoms a non-zero reduced numerator proves the expression non-zero.
#include <optional>

#include "kernel/pool.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

// Zero or NonZero when the reduction decides; nothing otherwise (no radical
// in the expression, a part it cannot read, or a size past its caps).
std::optional<ZeroVerdict> radical_zero_test(ExprPool& pool, ExprId id);

}  // namespace quorvane
