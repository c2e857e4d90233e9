// The exact inverse: FLINT over the rationals; otherwise the adjugate over
// the entries' atoms (atom_inverse), accepted once the common
// denominator (± the determinant) is proven non-zero, each entry reduced by
// its polynomial gcd unless univariate images prove it coprime to the
// denominator.
#include "matrix/coprime_images.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

MatrixError singular() { return MatrixError::of(MatrixErrorKind::SingularMatrix); }

std::expected<Matrix, MatrixError> rational_inverse(const FmpqMat& a, size_t n, ExprPool& pool) {
  if (auto refused = rational_matrix_call_refusal(a, RationalMatrixCall::Inverse))
    return std::unexpected(MatrixError::stopped(*refused));
  FmpqMat inv(n, n);
  if (!fmpq_mat_inv(inv.get(), a.get())) {
    clear_undecided_entry();
    return std::unexpected(singular());
  }
  return flint_to_matrix(inv, pool);
}

// Proves the determinant non-zero, records it when that is undecided.
std::expected<void, MatrixError> prove_nonzero(const AtomPoly& det, ExprPool& pool) {
  if (det.is_zero()) {
    clear_undecided_entry();
    return std::unexpected(singular());
  }
  if (det.ring()->atoms_independent(pool)) return {};
  const ExprId d = simp(det.to_expr(pool), pool);
  switch (entry_zero_test(pool, d)) {
    case ZeroVerdict::NonZero: return {};
    case ZeroVerdict::Zero:
      clear_undecided_entry();
      return std::unexpected(or_budget(singular()));
    case ZeroVerdict::Undecided:
      record_undecided_entry(pool, d, true);
      return std::unexpected(or_budget(singular()));
  }
  return {};
}

// n/d for coprime n and d, both canonical sums of monomials. `den_expr`, when
// given, keeps d's expression, built once for all the numerators over it.
ExprId coprime_quotient_expr(const AtomPoly& n, const AtomPoly& d, std::optional<ExprId>* den_expr, ExprPool& pool) {
  if (fmpq_mpoly_is_fmpq(d.get(), d.ctx())) {
    AtomPoly q(n.ring());
    fmpq_t c;
    fmpq_init(c);
    fmpq_mpoly_get_fmpq(c, d.get(), d.ctx());
    fmpq_mpoly_scalar_div_fmpq(q.get(), n.get(), c, n.ctx());
    fmpq_clear(c);
    return q.to_expr(pool);
  }
  if (den_expr && !*den_expr) *den_expr = d.to_expr(pool);
  const ExprId reciprocal = pool.pow(den_expr ? **den_expr : d.to_expr(pool), pool.integer_i32(-1));
  if (fmpq_mpoly_is_one(n.get(), n.ctx())) return reciprocal;
  return pool.mul({n.to_expr(pool), reciprocal});
}

// num/den in lowest terms. Most numerators share no factor with den, which
// its images prove without a gcd.
ExprId quotient_expr(const AtomPoly& num, const AtomPoly& den, const CoprimeImages& den_images,
                     std::optional<ExprId>& den_expr, ExprPool& pool) {
  if (den_images.proves_coprime(num)) return coprime_quotient_expr(num, den, &den_expr, pool);
  const AtomPoly g = AtomPoly::gcd(num, den);
  if (fmpq_mpoly_is_one(g.get(), g.ctx())) return coprime_quotient_expr(num, den, &den_expr, pool);
  return coprime_quotient_expr(*num.divided_by(g), *den.divided_by(g), nullptr, pool);
}

}  // namespace

std::expected<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::of(MatrixErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(MatrixError::of(MatrixErrorKind::SingularMatrix));
  const size_t n = m.rows;
  if (auto a = rational_flint_matrix(m, pool)) return rational_inverse(*a, n, pool);
  auto entries = atom_polys(m, pool);
  if (!entries) return std::unexpected(MatrixError::stopped(entries.error()));
  auto parts = atom_inverse(*entries, n);
  if (!parts) return std::unexpected(MatrixError::stopped(parts.error()));
  if (!*parts) {
    clear_undecided_entry();
    return std::unexpected(singular());
  }
  const AtomPoly& den = (*parts)->denominator;
  if (auto ok = prove_nonzero(den, pool); !ok) return std::unexpected(ok.error());
  Matrix inv = Matrix::filled(n, n, pool.integer_i32(0));
  std::optional<ExprId> den_expr;
  const CoprimeImages den_images(den);
  for (size_t k = 0; k < n * n; ++k) {
    const AtomPoly& num = (*parts)->numerators[k];
    if (auto spent = budget_spent()) return std::unexpected(MatrixError::stopped(*spent));
    if (!num.is_zero()) inv.entries[k] = quotient_expr(num, den, den_images, den_expr, pool);
  }
  return inv;
}

}  // namespace quorvane
