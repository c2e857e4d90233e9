// Determinant and characteristic polynomial: FLINT over the rationals,
// Bareiss and Berkowitz over polynomials in the entries' atoms otherwise.
#include <atomic>
#include <string>

#include "matrix/finite_entries.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/linear_algebra.hpp"
#include "matrix/rational_grid.hpp"

namespace quorvane {

namespace {

// Shared by the whole process and atomic, so concurrent calls draw different numbers.
std::atomic<uint64_t> g_lambda_counter{0};

}  // namespace

// A new symbol per call keeps λ apart from the symbols of earlier calls, so a caller has to work
// with the id it gets back.
ExprId fresh_eigen_lambda(ExprPool& pool) {
  const uint64_t k = g_lambda_counter.fetch_add(1);
  return pool.intern(node::Symbol{"__eigen_lambda_" + std::to_string(k), Domain::Complex, true});
}

// Tries the cheap cases first, then exact rational arithmetic, then polynomials in the atoms. The
// determinant of the empty matrix is 1, the empty product, and a 1×1 matrix returns its entry as
// it stands.
std::expected<ExprId, MatrixError> matrix_det(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(MatrixError::of(MatrixErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(MatrixError::of(MatrixErrorKind::SingularMatrix));
  const size_t n = m.rows;
  if (n == 0) return pool.integer_i32(1);
  if (n == 1) return m.entries[0];
  if (auto a = rational_flint_matrix(m, pool)) {
    if (auto refused = rational_matrix_call_refusal(*a, RationalMatrixCall::Det))
      return std::unexpected(MatrixError::stopped(*refused));
    // Initialised after the refusal check, so that early return has nothing to clear. The value is
    // copied into v before d is released.
    fmpq_t d;
    fmpq_init(d);
    fmpq_mat_det(d, a->get());
    const mpq_class v = fmpq_to_mpq(d);
    fmpq_clear(d);
    return rational_node(v, pool);
  }
  auto entries = atom_polys(m, pool);
  if (!entries) return std::unexpected(MatrixError::stopped(entries.error()));
  auto d = atom_det(std::move(*entries), n);
  if (!d) return std::unexpected(MatrixError::stopped(d.error()));
  return simp(d->to_expr(pool), pool);
}

// Returns the polynomial together with its λ, since the symbol is made here and the caller could
// not name it otherwise. The empty matrix gives the constant 1.
std::expected<std::pair<ExprId, ExprId>, EigenError> characteristic_polynomial(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(EigenError::of(EigenErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(EigenError::of(EigenErrorKind::EigenvectorsFailed));
  const ExprId lambda = fresh_eigen_lambda(pool);
  const size_t n = m.rows;
  if (n == 0) return std::pair{pool.integer_i32(1), lambda};
  std::vector<ExprId> coeffs;  // constant term first
  if (auto a = rational_flint_matrix(m, pool)) {
    for (const mpq_class& c : rational_charpoly(*a)) coeffs.push_back(rational_node(c, pool));
  } else {
    auto entries = atom_polys(m, pool);
    if (!entries) return std::unexpected(EigenError::stopped(entries.error()));
    auto c = atom_charpoly(*entries, n);
    if (!c) return std::unexpected(EigenError::stopped(c.error()));
    // atom_charpoly lists the leading coefficient first, so the loop runs backwards to match the
    // rational branch. For rows (a, b) and (c, d) the order becomes ad − bc, −(a + d), 1.
    for (size_t i = c->size(); i-- > 0;) coeffs.push_back(simp((*c)[i].to_expr(pool), pool));
  }
  return std::pair{polynomial_in(coeffs, lambda, pool), lambda};
}

}  // namespace quorvane
