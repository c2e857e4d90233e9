// exp(A): entry by entry for a diagonal matrix, else P·exp(D)·P⁻¹ from the
// diagonalisation, else P·exp(J)·P⁻¹ from the Jordan form with exp of each
// block written out (exp(λ)·N^k/k! above the diagonal).
#include "matrix/finite_entries.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using L = LinearAlgebraErrorKind;

// Reads the diagonal alone, so the caller must already know that the other entries vanish.
Matrix exp_diagonal(const Matrix& d, ExprPool& pool) {
  const size_t n = d.rows;
  Matrix e = Matrix::filled(n, n, pool.integer_i32(0));
  for (size_t i = 0; i < n; ++i) e.entries[i * n + i] = simp(pool.func("exp", {d.at(i, i)}), pool);
  return e;
}

Matrix exp_jordan(const Matrix& j, ExprPool& pool) {
  const size_t n = j.rows;
  const ExprId one = pool.integer_i32(1);
  Matrix e = Matrix::filled(n, n, pool.integer_i32(0));
  for (size_t d = 0; d < n;) {
    const ExprId lambda = j.at(d, d);
    // A block grows while the entry above the diagonal is the very node Integer 1 and the next
    // eigenvalue has the same id. Equal values written as different nodes would split the block.
    size_t s = 1;
    while (d + s < n && j.at(d + s - 1, d + s) == one && j.at(d + s, d + s) == lambda) ++s;
    const ExprId ex = simp(pool.func("exp", {lambda}), pool);
    mpz_class fact = 1;
    for (size_t k = 0; k < s; ++k) {
      // fact runs through k! as 1, 1, 2, 6, and the same term fills the whole k-th superdiagonal
      // of the block. For s = 3 the first row is exp(λ), exp(λ), exp(λ)/2.
      if (k > 0) fact *= k;
      const ExprId term = simp(pool.mul({ex, pool.pow(pool.integer(BigInt(fact)), pool.integer_i32(-1))}), pool);
      for (size_t r = 0; r + k < s; ++r) e.entries[(d + r) * n + d + r + k] = term;
    }
    // Jumps to the start of the next block, past the s rows just written.
    d += s;
  }
  return e;
}

// Forms P·E·P⁻¹. The inverse comes first, so a failure there ends the work before the products are
// built.
std::expected<Matrix, LinearAlgebraError> conjugated(const Matrix& p, const Matrix& e, ExprPool& pool) {
  auto inv = matrix_inverse(p, pool);
  if (!inv) {
    if (inv.error().budget) return std::unexpected(LinearAlgebraError::stopped(*inv.error().budget));
    // A refusal may be due to a budget that ran out on the way, so or_budget attaches that error
    // if it is spent.
    return std::unexpected(or_budget(LinearAlgebraError::of(L::SingularTransform)));
  }
  auto pe = Matrix::multiply(p, e, pool);
  if (!pe) return std::unexpected(LinearAlgebraError::of(L::NullspaceFailed));
  auto r = Matrix::multiply(*pe, *inv, pool);
  if (!r) return std::unexpected(LinearAlgebraError::of(L::NullspaceFailed));
  return std::move(*r);
}

}  // namespace

std::expected<Matrix, LinearAlgebraError> matrix_exponential(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LinearAlgebraError::of(L::NotSquare));
  if (records_non_finite_entry(a, pool)) return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  const size_t n = a.rows;
  if (n == 0) return Matrix{};
  // An undecided entry counts as not diagonal, since dropping it could change the result. The
  // longer routes then deal with it.
  bool diagonal = true;
  for (size_t i = 0; i < n && diagonal; ++i)
    for (size_t j = 0; j < n && diagonal; ++j)
      if (i != j && entry_zero_test(pool, simp(a.at(i, j), pool)) != ZeroVerdict::Zero) diagonal = false;
  if (diagonal) return exp_diagonal(a, pool);
  // Failures other than an exhausted budget fall through to the Jordan form, which also covers
  // matrices that lack a full set of eigenvectors.
  if (auto pd = diagonalize(a, pool)) return conjugated(pd->first, exp_diagonal(pd->second, pool), pool);
  else if (pd.error().budget) return std::unexpected(LinearAlgebraError::stopped(*pd.error().budget));
  auto pj = jordan_form(a, pool);
  if (!pj) return std::unexpected(pj.error());
  return conjugated(pj->first, exp_jordan(pj->second, pool), pool);
}

}  // namespace quorvane
