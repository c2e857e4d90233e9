#pragma once
// Polynomials in the eigen symbol λ: the expression Σ c_i·λ^i of a
// coefficient list, and the characteristic and minimal polynomials of a
// rational grid (coefficients constant term first).
#include <gmpxx.h>

#include <vector>

#include "matrix/rational_grid.hpp"

namespace quorvane {

// simplify(Σ c_i·λ^i), zero coefficients skipped; the zero list gives 0.
ExprId polynomial_in(const std::vector<ExprId>& coeffs, ExprId lambda, ExprPool& pool);
ExprId rational_polynomial_in(const std::vector<mpq_class>& coeffs, ExprId lambda, ExprPool& pool);
std::vector<mpq_class> rational_charpoly(const FmpqMat& a);
// Monic.
std::vector<mpq_class> rational_minpoly(const FmpqMat& a);

}  // namespace quorvane
