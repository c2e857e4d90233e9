#pragma once
// The Smith normal form of a matrix of polynomials over the rationals: the
// diagonal of monic invariant factors, each dividing the next, zeros last.
#include <expected>
#include <vector>

#include "budget/budget.hpp"
#include "matrix/rat_uni_poly.hpp"

namespace quorvane::normal_form {

using PolyGrid = std::vector<std::vector<RatUniPoly>>;

// The min(m, n) diagonal entries of the Smith form of an m × n grid.
std::expected<std::vector<RatUniPoly>, BudgetError> smith_diagonal(PolyGrid a);

}  // namespace quorvane::normal_form
