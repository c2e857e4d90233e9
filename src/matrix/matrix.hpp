#pragma once
// The matrix of the system: a rectangular grid of expression ids of one pool.
// The matrix does not hold its pool; every operation that builds nodes takes
// it. Operations return new matrices and never change their inputs.
#include <gmpxx.h>

#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "matrix/matrix_errors.hpp"

namespace quorvane {

struct Matrix {
  std::vector<ExprId> entries;  // row-major: (r, c) is element r * cols + c
  size_t rows = 0;
  size_t cols = 0;

  // Fatal for a position outside the entry vector.
  ExprId at(size_t r, size_t c) const;
  bool is_square() const { return rows == cols; }

  // Rows of equal length; no rows gives 0 × 0, empty rows give m × 0.
  static std::expected<Matrix, MatrixError> from_rows(std::vector<std::vector<ExprId>> rows);
  static Matrix filled(size_t rows, size_t cols, ExprId value);
  static Matrix identity(size_t n, ExprPool& pool);
  static Matrix transpose(const Matrix& m);
  static std::expected<Matrix, MatrixError> add(const Matrix& a, const Matrix& b, ExprPool& pool);
  static std::expected<Matrix, MatrixError> sub(const Matrix& a, const Matrix& b, ExprPool& pool);
  static std::expected<Matrix, MatrixError> multiply(const Matrix& a, const Matrix& b, ExprPool& pool);
  static Matrix scalar_mul(const Matrix& m, ExprId scalar, ExprPool& pool);
  // Entry-wise product; shapes must match (DimensionMismatch otherwise).
  static std::expected<Matrix, MatrixError> hadamard(const Matrix& a, const Matrix& b, ExprPool& pool);
  static Matrix simplify(const Matrix& m, ExprPool& pool);
  static std::string repr(const Matrix& m, const ExprPool& pool);

  // Entries (a + i, c) for i < b - a.
  static std::vector<ExprId> column_slice(const Matrix& m, size_t c, size_t a, size_t b);
  std::vector<ExprId> row(size_t r) const;
  std::vector<ExprId> column(size_t c) const { return column_slice(*this, c, 0, rows); }
};

// Builders of column vectors and of the block matrices of the canonical forms.
Matrix column_matrix_from_ids(const std::vector<ExprId>& ids);
Matrix column_matrix_from_rationals(const std::vector<mpq_class>& values, ExprPool& pool);
Matrix row_matrix_from_ids(const std::vector<ExprId>& ids);
// M − λI, the diagonal built as M(i, i) + (−1)·λ, nothing simplified.
Matrix shifted_matrix(const Matrix& m, ExprId lambda, ExprPool& pool);
// None for an empty list or for vectors that are not all n × 1 with one n.
std::optional<Matrix> matrix_from_columns(const std::vector<Matrix>& columns);
Matrix block_diagonal(const std::vector<Matrix>& blocks, ExprPool& pool);
// The Rational node of q even when its denominator is 1 (3 becomes 3/1).
ExprId rational_node_always(const mpq_class& q, ExprPool& pool);
// The Integer node when the denominator is 1, else the Rational node.
ExprId rational_node(const mpq_class& q, ExprPool& pool);
// √q with the square part taken out: √(a/b) = (s/b)·√m for a·b = s²·m (small
// square factors found by trial division); a rational node when q is a square.
ExprId sqrt_of_rational(const mpq_class& q, ExprPool& pool);
// The value of the default simplifier, steps dropped.
ExprId simp(ExprId e, ExprPool& pool);
ExprId simp_expanded(ExprId e, ExprPool& pool);

}  // namespace quorvane
