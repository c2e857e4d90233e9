#pragma once
// Exact Gaussian elimination on sparse rows over ℚ: pivots taken column by
// column, the shortest row of a column first; free unknowns are 0. The
// answer is checked against the input equations before it is returned.
#include <expected>
#include <vector>

#include "integrate/risch_norman/linear_system.hpp"

namespace quorvane {

// Most nonzero coefficients stored at any time.
inline constexpr size_t kMaxSystemCoefficients = 50000;

enum class SolveFailure { Inconsistent, GaveUp };

std::expected<std::vector<mpq_class>, SolveFailure> solve_sparse_rational(SparseSystem system);

}  // namespace quorvane
