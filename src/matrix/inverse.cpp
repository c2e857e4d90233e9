// The exact inverse: FLINT over the rationals; otherwise the adjugate over
// the entries' atoms (atom_inverse), accepted once the common
// denominator (± the determinant) is proven non-zero, each entry reduced by
// its polynomial gcd.
#include "matrix/finite_entries.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

MatrixError singular() { return MatrixError::of(MatrixErrorKind::SingularMatrix); }

std::expected<Matrix, MatrixError> rational_inverse(const FmpqMat& a, size_t n, ExprPool& pool) {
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

// num/den in lowest terms; both are already canonical sums of monomials.
// Most numerators share no factor with den, whose expression is then built
// once into `den_expr`.
ExprId quotient_expr(const AtomPoly& num, const AtomPoly& den, std::optional<ExprId>& den_expr, ExprPool& pool) {
  const AtomPoly g = AtomPoly::gcd(num, den);
  const bool coprime = fmpq_mpoly_is_one(g.get(), g.ctx());
  const AtomPoly n = coprime ? num : *num.divided_by(g);
  const AtomPoly d = coprime ? den : *den.divided_by(g);
  if (fmpq_mpoly_is_fmpq(d.get(), d.ctx())) {
    AtomPoly q(n.ring());
    fmpq_t c;
    fmpq_init(c);
    fmpq_mpoly_get_fmpq(c, d.get(), d.ctx());
    fmpq_mpoly_scalar_div_fmpq(q.get(), n.get(), c, n.ctx());
    fmpq_clear(c);
    return q.to_expr(pool);
  }
  if (coprime && !den_expr) den_expr = d.to_expr(pool);
  const ExprId reciprocal = pool.pow(coprime ? *den_expr : d.to_expr(pool), pool.integer_i32(-1));
  if (fmpq_mpoly_is_one(n.get(), n.ctx())) return reciprocal;
  return pool.mul({n.to_expr(pool), reciprocal});
}

}  // namespace

std::expected<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::of(MatrixErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(MatrixError::of(MatrixErrorKind::SingularMatrix));
  const size_t n = m.rows;
  if (auto a = rational_flint_matrix(m, pool)) return rational_inverse(*a, n, pool);
  auto parts = atom_inverse(atom_polys(m, pool), n);
  if (!parts) return std::unexpected(MatrixError::stopped(parts.error()));
  if (!*parts) {
    clear_undecided_entry();
    return std::unexpected(singular());
  }
  const AtomPoly& den = (*parts)->denominator;
  if (auto ok = prove_nonzero(den, pool); !ok) return std::unexpected(ok.error());
  Matrix inv = Matrix::filled(n, n, pool.integer_i32(0));
  std::optional<ExprId> den_expr;
  for (size_t k = 0; k < n * n; ++k) {
    const AtomPoly& num = (*parts)->numerators[k];
    if (!num.is_zero()) inv.entries[k] = quotient_expr(num, den, den_expr, pool);
  }
  return inv;
}

}  // namespace quorvane
