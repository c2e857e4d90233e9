#pragma once
// Constant subterms of an equation folded to the rational they equal, so
// that a solver reads the shape of an equation from its values and not from
// their spelling: √3·√3 is 3, (√2)² is 2, 3² is 9.
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane::solver {

// Each largest subterm free of symbols other than pi that is not a number
// node and equals a rational (by exact evaluation, else by the simplifier) is
// replaced by that rational; a constant whose value is not rational stays as
// written.
// Subterms 256 levels below the root are left alone.
ExprId fold_rational_constants(ExprId expr, ExprPool& pool);

// The simplifier is asked about a constant only when it is written with at
// most this many nodes counted as a tree: one that shares subterms may stand
// for a number of astronomic size (√2 squared sixty times), which it would
// build digit by digit.
inline constexpr uint32_t kMaxSimplifiedTree = 64;
bool small_enough_to_simplify(ExprId expr, const ExprPool& pool);

}  // namespace quorvane::solver
