// Cholesky A = L·Lᵀ. Over the rationals symmetry is checked exactly and
// positive definiteness by the signs of the exact LDLᵀ pivots; L then holds
// √d_j, rational when d_j is a square. Symbolic entries must be symmetric as
// far as the zero test can tell. A pivot is asked of the sign decider: one it
// shows non-positive refuses the matrix; a constant pivot must be shown
// positive; a pivot in free symbols it cannot decide stays a formal factor
// (L·Lᵀ = A with principal roots at every value of the symbols).
#include "matrix/finite_entries.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"
#include "matrix/zero_test.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

using L = LinearAlgebraErrorKind;

LinearAlgebraError not_pd() { return LinearAlgebraError::of(L::NotPositiveDefinite); }

std::optional<mpq_class> rational_sqrt(const mpq_class& d) {
  if (!mpz_perfect_square_p(d.get_num_mpz_t()) || !mpz_perfect_square_p(d.get_den_mpz_t())) return std::nullopt;
  mpz_class n, m;
  mpz_sqrt(n.get_mpz_t(), d.get_num_mpz_t());
  mpz_sqrt(m.get_mpz_t(), d.get_den_mpz_t());
  return mpq_class(n, m);
}

std::expected<Matrix, LinearAlgebraError> rational_cholesky(const RationalGrid& a, ExprPool& pool) {
  const size_t n = a.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < i; ++j)
      if (a[i][j] != a[j][i]) return std::unexpected(not_pd());
  // A = U·D·Uᵀ with U unit lower triangular.
  RationalGrid u(n, std::vector<mpq_class>(n, 0));
  std::vector<mpq_class> d(n);
  for (size_t j = 0; j < n; ++j) {
    if (auto b = budget_step()) return std::unexpected(LinearAlgebraError::stopped(*b));
    mpq_class s = a[j][j];
    for (size_t k = 0; k < j; ++k) s -= u[j][k] * u[j][k] * d[k];
    if (sgn(s) <= 0) return std::unexpected(not_pd());
    d[j] = s;
    u[j][j] = 1;
    for (size_t i = j + 1; i < n; ++i) {
      mpq_class t = a[i][j];
      for (size_t k = 0; k < j; ++k) t -= u[i][k] * u[j][k] * d[k];
      u[i][j] = t / s;
    }
  }
  Matrix l = Matrix::filled(n, n, rational_node_always(mpq_class(0), pool));
  for (size_t j = 0; j < n; ++j) {
    const auto root = rational_sqrt(d[j]);
    const ExprId sq = root ? ExprId{} : sqrt_of_rational(d[j], pool);
    for (size_t i = j; i < n; ++i) {
      if (root) l.entries[i * n + j] = rational_node_always(mpq_class(u[i][j] * *root), pool);
      else if (sgn(u[i][j]) == 0) l.entries[i * n + j] = rational_node_always(mpq_class(0), pool);
      else l.entries[i * n + j] = simp(pool.mul({rational_node(u[i][j], pool), sq}), pool);
    }
  }
  return l;
}

std::expected<Matrix, LinearAlgebraError> symbolic_cholesky(const Matrix& a, ExprPool& pool) {
  const size_t n = a.rows;
  const ExprId zero = pool.integer_i32(0), m1 = pool.integer_i32(-1);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < i; ++j) {
      const ExprId diff = simp(pool.add({a.at(i, j), pool.mul({m1, a.at(j, i)})}), pool);
      switch (entry_zero_test(pool, diff)) {
        case ZeroVerdict::Zero: break;
        case ZeroVerdict::NonZero: return std::unexpected(not_pd());
        case ZeroVerdict::Undecided:
          if (auto b = budget_spent()) return std::unexpected(LinearAlgebraError::stopped(*b));
          record_undecided_entry(pool, diff, false);
          return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
      }
    }
  Matrix l = Matrix::filled(n, n, zero);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j <= i; ++j) {
      if (auto b = budget_step()) return std::unexpected(LinearAlgebraError::stopped(*b));
      ExprId s = zero;
      for (size_t k = 0; k < j; ++k) s = simp(pool.add({s, pool.mul({l.at(i, k), l.at(j, k)})}), pool);
      const ExprId d = simp(pool.add({a.at(i, j), pool.mul({m1, s})}), pool);
      if (j < i) {
        l.entries[i * n + j] = simp(pool.mul({d, pool.pow(l.at(j, j), m1)}), pool);
        continue;
      }
      const std::optional<int> sign = decided_sign(d, pool);
      if (sign && *sign <= 0) return std::unexpected(not_pd());
      if (!sign && is_number_constant(d, pool)) {
        if (auto b = budget_spent()) return std::unexpected(LinearAlgebraError::stopped(*b));
        record_undecided_entry(pool, d, false);
        return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
      }
      l.entries[i * n + i] = simp(pool.func("sqrt", {d}), pool);
    }
  return l;
}

}  // namespace

std::expected<Matrix, LinearAlgebraError> cholesky_decompose(const Matrix& a, ExprPool& pool) {
  if (!a.is_square()) return std::unexpected(LinearAlgebraError::of(L::NotSquare));
  if (records_non_finite_entry(a, pool)) return std::unexpected(LinearAlgebraError::of(L::UnsupportedField));
  if (auto grid = rational_grid(a, pool)) return rational_cholesky(*grid, pool);
  return symbolic_cholesky(a, pool);
}

}  // namespace quorvane
