// Rational canonical form A·P = P·C. The invariant factors come from the
// Smith form of xI − A; C is their companion blocks. P is a solution of the
// linear system A·P = P·C (its columns are then Krylov chains of each
// block's first column), chosen from the solution space so that det P ≠ 0,
// and both facts are checked exactly before the pair is returned.
#include "matrix/elimination.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/smith_form.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using normal_form::PolyGrid;
using normal_form::RatUniPoly;
using L = LinearAlgebraErrorKind;

// Number of weightings of the solution basis that similarity tries before it gives up.
constexpr int kCombinationTries = 24;

// Companion block of f, with ones below the diagonal and the negated lower coefficients in the
// last column. The leading coefficient is never read, so f must be monic and of degree at least 1.
// For f = x² − 3x + 2 the rows are (0, −2) and (1, 3).
Matrix companion(const RatUniPoly& f, ExprPool& pool) {
  const size_t d = size_t(f.degree());
  Matrix b = Matrix::filled(d, d, pool.integer_i32(0));
  for (size_t k = 0; k + 1 < d; ++k) b.entries[(k + 1) * d + k] = pool.integer_i32(1);
  for (size_t k = 0; k < d; ++k)
    b.entries[k * d + d - 1] = simp(pool.mul({pool.integer_i32(-1), rational_node_always(f.coeffs[k], pool)}), pool);
  return b;
}

// The same blocks as rationals along the diagonal, g being the first row of the current block. The
// degrees must add up to n, or the blocks would not fill the grid exactly; the invariant factors
// of xI − A meet this because their product is det(xI − A).
RationalGrid companion_grid(const std::vector<RatUniPoly>& fs, size_t n) {
  RationalGrid c(n, std::vector<mpq_class>(n, 0));
  size_t g = 0;
  for (const RatUniPoly& f : fs) {
    const size_t d = size_t(f.degree());
    for (size_t k = 0; k + 1 < d; ++k) c[g + k + 1][g + k] = 1;
    for (size_t k = 0; k < d; ++k) c[g + k][g + d - 1] = -f.coeffs[k];
    g += d;
  }
  return c;
}

bool is_zero_matrix(const FmpqMat& m) { return fmpq_mat_is_zero(m.get()) != 0; }

// An invertible P with A·P = P·C, or nothing.
std::optional<RationalGrid> similarity(const RationalGrid& a, const RationalGrid& c) {
  const size_t n = a.size(), u = n * n;
  RationalGrid sys(u, std::vector<mpq_class>(u, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (size_t k = 0; k < n; ++k) {
        // P[i][j] is unknown number i·n + j, and row i·n + j says that entry (i, j) of A·P − P·C
        // is zero. Both updates accumulate because they meet in one cell, which ends up holding
        // a[i][i] − c[j][j].
        sys[i * n + j][k * n + j] += a[i][k];
        sys[i * n + j][i * n + k] -= c[k][j];
      }
  RationalEchelon e = rational_rref(FmpqMat(sys, u));
  const auto basis = kernel_from_rref<mpq_class>(e.reduced.to_grid(), u, e.pivots, mpq_class(0), mpq_class(1),
                                                 [](const mpq_class& x) { return mpq_class(-x); });
  const FmpqMat am(a, n), cm(c, n);
  for (int t = 0; t < kCombinationTries; ++t) {
    if (budget_spent()) return std::nullopt;
    RationalGrid p(n, std::vector<mpq_class>(n, 0));
    for (size_t b = 0; b < basis.size(); ++b) {
      // Any weighting solves A·P = P·C, so only invertibility is at stake. The first try adds up
      // the basis; later ones use fixed weights from −8 to 8, for example at t = 1 the weight 10 −
      // 8 = 2 for b = 0 and 3 − 8 = −5 for b = 1.
      const long w = t == 0 ? 1 : long((b + 1) * (t * 7 + 3) % 17) - 8;
      for (size_t x = 0; x < u; ++x)
        if (sgn(basis[b][x]) != 0) p[x / n][x % n] += w * basis[b][x];
    }
    FmpqMat pm(p, n);
    fmpq_t det;
    fmpq_init(det);
    fmpq_mat_det(det, pm.get());
    const bool invertible = !fmpq_is_zero(det);
    fmpq_clear(det);
    if (!invertible) continue;
    FmpqMat ap(n, n), pc(n, n);
    fmpq_mat_mul(ap.get(), am.get(), pm.get());
    fmpq_mat_mul(pc.get(), pm.get(), cm.get());
    fmpq_mat_sub(ap.get(), ap.get(), pc.get());
    if (is_zero_matrix(ap)) return p;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::pair<Matrix, Matrix>, LinearAlgebraError> rational_canonical_form(const Matrix& m,
                                                                                    ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(LinearAlgebraError::of(L::NotSquare));
  const size_t n = m.rows;
  RationalGrid a(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      auto v = entry_rational_value(pool, m.at(i, j));
      if (!v) return std::unexpected(LinearAlgebraError::of(L::NotRationalConstant));
      a[i].push_back(std::move(*v));
    }
  if (n == 0) {
    clear_undecided_entry();
    return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  }
  PolyGrid chi(n, std::vector<RatUniPoly>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const RatUniPoly c = RatUniPoly::constant(a[i][j]);
      chi[i][j] = i == j ? RatUniPoly::sub(RatUniPoly::x(), c) : RatUniPoly::sub(RatUniPoly{}, c);
    }
  auto diagonal = normal_form::smith_diagonal(std::move(chi));
  if (!diagonal) return std::unexpected(LinearAlgebraError::stopped(diagonal.error()));
  std::vector<RatUniPoly> factors;
  // Constant factors carry no block: the 2 × 2 matrix whose only nonzero entry is a 1 above the
  // diagonal has the diagonal 1, x² and so a single block of size 2.
  for (RatUniPoly& f : *diagonal)
    if (f.degree() >= 1) factors.push_back(std::move(f));
  std::vector<Matrix> blocks;
  for (const RatUniPoly& f : factors) blocks.push_back(companion(f, pool));
  auto p = similarity(a, companion_grid(factors, n));
  if (!p) {
    // similarity returns nothing both for a spent budget and for failed tries; asking the budget
    // again separates the two.
    if (auto b = budget_spent()) return std::unexpected(LinearAlgebraError::stopped(*b));
    return std::unexpected(LinearAlgebraError::of(L::NullspaceFailed));
  }
  return std::pair{grid_to_matrix(*p, n, pool), block_diagonal(blocks, pool)};
}

}  // namespace quorvane
