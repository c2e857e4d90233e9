#pragma once
// Matrices over Q (row-major lists of rationals) handed to FLINT for the
// minimal polynomial, determinant and solution of square ones and the rank of any.
#include <optional>
#include <vector>

#include "poly/qpoly.hpp"

namespace quorvane {

using QMatrix = std::vector<std::vector<mpq_class>>;

// Monic; the matrix must be square and nonempty.
QPoly q_matrix_minpoly(const QMatrix& a);
mpq_class q_matrix_det(const QMatrix& a);
// The solution of a·y = b; none when a is singular.
std::optional<std::vector<mpq_class>> q_matrix_solve(const QMatrix& a, const std::vector<mpq_class>& b);
// Rows of equal length; an empty matrix has rank 0.
size_t q_matrix_rank(const QMatrix& a);

}  // namespace quorvane
