#pragma once
// The exact degree of the expansion of an expression, read from the shared
// structure without expanding it (each node looked at once), for engines that
// refuse by degree: a degree-4096 equation written as twelve nested squarings
// is refused as fast as its 13-node graph is read.
//
// A product's degree is the sum of its factors' and a power's the multiple of
// its base's; only a sum can lose its top part to cancellation. The top part
// of every node is evaluated at a fixed point modulo a large prime: a nonzero
// value proves the top part of the sum does not cancel. When it cannot be
// proved (a zero value, a rational whose denominator the prime divides), no
// degree is reported and the caller expands as before.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// The total degree in `vars` of the expansion of `expr`, or absent when the
// expression is not a polynomial in `vars` with rational coefficients (the
// conversion reports why) or its degree could not be proved.
std::optional<uint64_t> certified_total_degree(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars);

// The same for the degree in the single variable `vars[slot]`, the other
// variables counting as coefficients.
std::optional<uint64_t> certified_degree_in(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars,
                                            size_t slot);

}  // namespace quorvane
