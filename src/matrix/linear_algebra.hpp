#pragma once
// The exact linear algebra of matrices of expressions. Each operation has an
// exact route over the rationals (FLINT) when every entry is a rational
// constant, and a symbolic route otherwise whose pivots and verdicts come
// from the zero test; an undecided entry is recorded and refused, never
// assumed. Every operation takes the pool of the matrix's entries.
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "matrix/elimination.hpp"
#include "matrix/matrix.hpp"

namespace quorvane {

// Determinant and characteristic polynomial det(λI − M) in a fresh symbol λ.
std::expected<ExprId, MatrixError> matrix_det(const Matrix& m, ExprPool& pool);
std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool);
// The fresh symbol "__eigen_lambda_{k}" of the process-wide counter.
ExprId fresh_eigen_lambda(ExprPool& pool);

std::expected<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool);

struct EchelonForm {
  std::vector<size_t> pivot_columns;
  std::vector<bool> pivot_rows;
  Matrix reduced;
};
std::expected<EchelonForm, LinearAlgebraError> rref_core(const Matrix& m, ExprPool& pool);
std::expected<size_t, LinearAlgebraError> matrix_rank(const Matrix& m, ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> matrix_rref(const Matrix& m, ExprPool& pool);
std::expected<std::vector<Matrix>, LinearAlgebraError> column_space(const Matrix& m, ExprPool& pool);
std::expected<std::vector<Matrix>, LinearAlgebraError> row_space(const Matrix& m, ExprPool& pool);

// The right kernel; an undecided pivot candidate is returned as the error.
// `test_determinant` lets the 2 × 2 closed form prove the kernel trivial.
std::expected<std::vector<Matrix>, EliminationStop> nullspace_basis(const Matrix& m, ExprPool& pool, bool test_determinant);
std::expected<std::vector<Matrix>, LinearAlgebraError> matrix_nullspace(const Matrix& m, ExprPool& pool);
// The node sqrt(−1), the imaginary unit of the eigen routines.
ExprId sqrt_minus_one(ExprPool& pool);

struct LuFactors {
  Matrix l;
  Matrix u;
  std::vector<size_t> perm;
};
std::expected<LuFactors, LinearAlgebraError> lu_decompose(const Matrix& m, ExprPool& pool);

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> qr_decompose(const Matrix& m, ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> cholesky_decompose(const Matrix& m, ExprPool& pool);

struct EigenPair {
  ExprId value;
  uint64_t multiplicity;
};
struct EigenTriple {
  ExprId value;
  uint64_t multiplicity;
  std::vector<Matrix> vectors;
};
std::expected<std::vector<EigenPair>, EigenError> eigenvals(const Matrix& m, ExprPool& pool);
std::expected<std::vector<EigenTriple>, EigenError> eigenvects(const Matrix& m, ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, EigenError> diagonalize(const Matrix& m, ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> jordan_form(const Matrix& m, ExprPool& pool);
std::expected<std::pair<ExprId, ExprId>, LinearAlgebraError> minimal_polynomial(const Matrix& m, ExprPool& pool);
std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& m,
                                                                                    ExprPool& pool);
std::expected<Matrix, LinearAlgebraError> matrix_exponential(const Matrix& m, ExprPool& pool);

// True when M·P and P·D agree entry by entry after expansion and simplification.
bool verify_similarity(const Matrix& m, const Matrix& p, const Matrix& d, ExprPool& pool);

}  // namespace quorvane
