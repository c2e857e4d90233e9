// Eigenvalues in closed form with multiplicities: the characteristic
// polynomial factored over the integers, roots of factors of degree up to 3
// in radicals; symbolic characteristic polynomials are factored in λ and the
// entries' atoms first.
#include "flint/poly.hpp"
#include "kernel/display.hpp"
#include "matrix/finite_entries.hpp"
#include "matrix/eigen_internal.hpp"
#include "matrix/entry_ring.hpp"
#include "matrix/lambda_poly.hpp"
#include "matrix/zero_test.hpp"

namespace quorvane {

namespace {

using normal_form::RatUniPoly;

// Applies (−b ± √(b² − 4ac))/(2a), so a must be non-zero; x² − x − 1 gives (1 ± √5)/2. With b = 0
// it takes ±√(−c/a) directly, which gives ±√2 for x² − 2.
std::vector<ExprId> quadratic_roots(const mpz_class& a, const mpz_class& b, const mpz_class& c, ExprPool& pool) {
  ExprId plus, minus;
  const ExprId m1 = pool.integer_i32(-1);
  if (sgn(b) != 0) {
    const ExprId s = sqrt_of_rational(mpq_class(b * b - 4 * c * a), pool);
    const ExprId h = pool.from_rational(mpq_class(1, mpz_class(2 * a)));
    const ExprId nb = pool.integer(BigInt(mpz_class(-b)));
    plus = simp(pool.mul({h, simp(pool.add({nb, s}), pool)}), pool);
    minus = simp(pool.mul({h, simp(pool.add({nb, simp(pool.mul({m1, s}), pool)}), pool)}), pool);
  } else {
    mpq_class v(-c, a);
    // GMP expects lowest terms and a positive denominator before a fraction is used further.
    v.canonicalize();
    plus = sqrt_of_rational(v, pool);
    minus = simp(pool.mul({m1, plus}), pool);
  }
  if (text_before(minus, plus, pool)) return {minus, plus};
  return {plus, minus};
}

}  // namespace

// Compares the printed forms as strings, so the order is repeatable but not numeric.
bool text_before(ExprId a, ExprId b, const ExprPool& pool) { return plain_text(pool, a) < plain_text(pool, b); }

void sort_by_text(std::vector<EigenPair>& pairs, const ExprPool& pool) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const EigenPair& x, const EigenPair& y) { return text_before(x.value, y.value, pool); });
}

// Has three outcomes: an error when the work was stopped, an empty optional when some coefficient
// is not rational, else the coefficients with the constant term first.
std::expected<std::optional<std::vector<mpq_class>>, EigenError> rational_charpoly_of(const Matrix& m,
                                                                                      ExprPool& pool) {
  if (auto a = rational_flint_matrix(m, pool)) return rational_charpoly(*a);
  auto entries = atom_polys(m, pool);
  if (!entries) return std::unexpected(EigenError::stopped(entries.error()));
  auto c = atom_charpoly(*entries, m.rows);
  if (!c) return std::unexpected(EigenError::stopped(c.error()));
  std::vector<mpq_class> out;
  for (size_t i = c->size(); i-- > 0;) {
    // Symbolic entries can still give rational coefficients once expanded. Rows (x, 1) and (−x²,
    // −x) have trace 0 and determinant −x² + x² = 0, so the polynomial is λ².
    auto v = entry_rational_value(pool, simp_expanded((*c)[i].to_expr(pool), pool));
    if (!v) return std::optional<std::vector<mpq_class>>{};
    out.push_back(std::move(*v));
  }
  return out;
}

// Scales by the common denominator to factor over the integers, which moves no root. For λ² −
// (5/6)λ + 1/6, den is 6, the integers are 1, −5, 6, and the factors 2λ − 1 and 3λ − 1 give 1/2
// and 1/3.
std::expected<std::vector<EigenFactor>, EigenError> rational_eigen_factors(const std::vector<mpq_class>& charpoly,
                                                                           ExprPool& pool) {
  mpz_class den = 1;
  for (const mpq_class& c : charpoly) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), c.get_den_mpz_t());
  std::vector<mpz_class> ints;
  for (const mpq_class& c : charpoly) ints.push_back(mpz_class(c * den));
  auto factored = factor(FmpzPoly::from_coefficients(ints));
  if (!factored) return std::vector<EigenFactor>{};
  std::vector<EigenFactor> out;
  for (const auto& [f, mult] : factored->factors) {
    const std::vector<mpz_class> fc = f.coefficients();
    const int64_t deg = f.degree();
    EigenFactor ef;
    ef.multiplicity = mult;
    for (const mpz_class& k : fc) ef.factor.coeffs.push_back(mpq_class(k));
    // The stored factor is made monic, while fc keeps the integer coefficients that the root
    // formulas below read.
    ef.factor = ef.factor.monic();
    // A constant factor has no roots and is left out of the result.
    if (deg <= 0) continue;
    if (deg == 1) {
      mpq_class r(-fc[0], fc[1]);
      r.canonicalize();
      ef.roots = {rational_node_always(r, pool)};
    } else if (deg == 2) {
      ef.roots = quadratic_roots(fc[2], fc[1], fc[0], pool);
    } else if (deg == 3) {
      auto roots = cubic_factor_roots(fc, pool);
      if (!roots) return std::unexpected(roots.error());
      ef.roots = std::move(*roots);
    } else {
      // A single factor of degree 4 or more fails the whole call, and the roots already found are
      // dropped.
      return std::unexpected(EigenError::of(EigenErrorKind::DegreeTooHigh, std::to_string(deg)));
    }
    out.push_back(std::move(ef));
  }
  return out;
}

// Uses the rational characteristic polynomial whenever there is one, even for symbolic entries,
// and factors in λ and the atoms only otherwise.
std::expected<std::vector<EigenPair>, EigenError> eigenvals(const Matrix& m, ExprPool& pool) {
  if (!m.is_square()) return std::unexpected(EigenError::of(EigenErrorKind::NotSquare));
  if (records_non_finite_entry(m, pool)) return std::unexpected(EigenError::of(EigenErrorKind::EigenvectorsFailed));
  const size_t n = m.rows;
  if (n == 0) return std::vector<EigenPair>{};
  auto cp = rational_charpoly_of(m, pool);
  if (!cp) return std::unexpected(cp.error());
  std::vector<EigenPair> out;
  if (*cp) {
    auto factors = rational_eigen_factors(**cp, pool);
    if (!factors) return std::unexpected(factors.error());
    // Roots of one irreducible factor share its multiplicity: (λ² − 2)² gives √2 and −√2, each
    // with multiplicity 2.
    for (const EigenFactor& f : *factors)
      for (ExprId r : f.roots) out.push_back({r, f.multiplicity});
  } else if (n == 1) {
    out.push_back({m.entries[0], 1});
  } else {
    auto f = factored_symbolic_eigenvals(m, pool);
    if (!f) return std::unexpected(f.error());
    out = std::move(*f);
  }
  // The roots arrive grouped by factor, so they are sorted once more across factors.
  sort_by_text(out, pool);
  return out;
}

}  // namespace quorvane
