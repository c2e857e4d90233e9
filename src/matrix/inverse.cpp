// The exact inverse: FLINT over the rationals; otherwise the adjugate over
// a determinant proven non-zero, each entry reduced by its polynomial gcd.
#include "matrix/entry_ring.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

MatrixError singular() { return MatrixError::of(MatrixErrorKind::SingularMatrix); }

std::expected<Matrix, MatrixError> rational_inverse(const RationalGrid& grid, size_t n, ExprPool& pool) {
  FmpqMat a(grid, n);
  FmpqMat inv(n, n);
  if (!fmpq_mat_inv(inv.get(), a.get())) {
    clear_undecided_entry();
    return std::unexpected(singular());
  }
  return grid_to_matrix(inv.to_grid(), n, pool);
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

ExprId quotient_expr(const AtomPoly& num, const AtomPoly& den, ExprPool& pool) {
  const AtomPoly g = AtomPoly::gcd(num, den);
  const AtomPoly n = *num.divided_by(g);
  const AtomPoly d = *den.divided_by(g);
  return simp(pool.mul({n.to_expr(pool), pool.pow(d.to_expr(pool), pool.integer_i32(-1))}), pool);
}

}  // namespace

std::expected<Matrix, MatrixError> matrix_inverse(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::of(MatrixErrorKind::NotSquare));
  const size_t n = m.rows;
  if (auto grid = rational_grid(m, pool)) return rational_inverse(*grid, n, pool);
  const std::vector<AtomPoly> a = atom_polys(m, pool);
  auto det = atom_det(a, n);
  if (!det) return std::unexpected(MatrixError::stopped(det.error()));
  if (auto ok = prove_nonzero(*det, pool); !ok) return std::unexpected(ok.error());
  Matrix inv = Matrix::filled(n, n, pool.integer_i32(0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      AtomPoly cof = AtomPoly::constant(a.front().ring(), 1);
      if (n > 1) {
        std::vector<AtomPoly> minor;
        minor.reserve((n - 1) * (n - 1));
        for (size_t r = 0; r < n; ++r)
          for (size_t c = 0; c < n; ++c)
            if (r != i && c != j) minor.push_back(a[r * n + c]);
        auto d = atom_det(std::move(minor), n - 1);
        if (!d) return std::unexpected(MatrixError::stopped(d.error()));
        cof = std::move(*d);
      }
      if ((i + j) % 2 == 1) cof = -cof;
      inv.entries[j * n + i] = cof.is_zero() ? pool.integer_i32(0) : quotient_expr(cof, *det, pool);
    }
  return inv;
}

}  // namespace quorvane
