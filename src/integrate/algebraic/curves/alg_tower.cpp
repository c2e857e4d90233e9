/*
 * Computes in Q[θ]/(m) with reduced polynomials as elements, and finds one generator for a
 * quadratic extension K(y), y² = d. Products and inverses reduce by a TowerModulus, which make
 * refuses to build from zero. quadratic_tower_primitive takes powers of a trial generator,
 * flattens them with tower_coordinates, and lets tower_solve express the next power, t and y in
 * that basis.
 */
#include "integrate/algebraic/curves/alg_tower.hpp"

#include "budget/budget.hpp"
#include "integrate/field/fpoly.hpp"
#include "integrate/field/q_matrix.hpp"

namespace quorvane {

std::expected<TowerModulus, IntegrationError> TowerModulus::make(const QPoly& m) {
  QPoly t = qpoly_trimmed(m);
  if (t.empty()) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero, 0, {}});
  return TowerModulus(std::move(t));
}

QPoly tower_rem(const QPoly& p, const TowerModulus& m) { return qpoly_rem(p, m.poly()); }

QPoly tower_mul(const QPoly& a, const QPoly& b, const TowerModulus& m) { return tower_rem(qpoly_mul(a, b), m); }

QPoly tower_eval(const QPoly& f, const QPoly& x, const TowerModulus& m) {
  QPoly v;
  for (auto c = f.rbegin(); c != f.rend(); ++c) {
    budget_poll();
    v = tower_mul(v, x, m);
    if (*c != 0) v = qpoly_add(v, QPoly{*c});
  }
  return tower_rem(v, m);
}

std::expected<QPoly, IntegrationError> tower_inv(const QPoly& x, const TowerModulus& m) {
  const QPoly r = tower_rem(x, m);
  // Reducing first lets this catch nonzero multiples of m as well as zero itself.
  if (r.empty()) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero, 0, {}});
  auto inv = fpoly_inv_mod_q(r, m.poly());
  if (!inv) return std::unexpected(IntegrationError{IntegrationError::Kind::DivisionByZero, 0, {}});
  return qpoly_trimmed(std::move(*inv));
}

mpq_class tower_norm(const QPoly& x, const TowerModulus& m) {
  const int64_t n = m.degree();
  // A constant modulus leaves the zero ring, where the matrix is empty and its determinant is 1.
  if (n < 1) return 1;
  // Column j is x·θʲ; the determinant does not care that we store rows.
  QMatrix rows(static_cast<size_t>(n));
  QPoly power = poly_one();
  for (int64_t j = 0; j < n; ++j) {
    budget_poll();
    // With m = θ² − 2 and x = 1 + θ the stored rows are (1, 1) and (2, 1), so the norm is −1.
    const QPoly column = tower_mul(x, power, m);
    auto& row = rows[static_cast<size_t>(j)];
    for (int64_t i = 0; i < n; ++i) row.push_back(qpoly_coeff(column, i));
    power = tower_mul(power, QPoly{0, 1}, m);
  }
  return q_matrix_det(rows);
}

std::vector<mpq_class> tower_coordinates(const TowerElement& e, int64_t n) {
  std::vector<mpq_class> v;
  v.reserve(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; ++i) v.push_back(qpoly_coeff(e.a, i));
  for (int64_t i = 0; i < n; ++i) v.push_back(qpoly_coeff(e.b, i));
  return v;
}

std::optional<std::vector<mpq_class>> tower_solve(const std::vector<std::vector<mpq_class>>& columns,
                                                  const std::vector<mpq_class>& r) {
  const size_t n = r.size();
  // Only square systems are solved; a wrong count or length gives none, just as dependent columns
  // do.
  if (columns.size() != n) return std::nullopt;
  QMatrix a(n, std::vector<mpq_class>(n));
  for (size_t j = 0; j < n; ++j) {
    if (columns[j].size() != n) return std::nullopt;
    for (size_t i = 0; i < n; ++i) a[i][j] = columns[j][i];
  }
  if (n == 0) return std::vector<mpq_class>{};
  return q_matrix_solve(a, r);
}

namespace {

// (a + by)(a′ + b′y) = (aa′ + d·bb′) + (ab′ + ba′)y, with y² replaced by d. Reducing bb′ first
// keeps the degree of its product with d low.
TowerElement element_mul(const TowerElement& x, const TowerElement& y, const QPoly& d, const TowerModulus& c) {
  const QPoly bb = tower_mul(x.b, y.b, c);
  return {tower_rem(qpoly_add(qpoly_mul(x.a, y.a), qpoly_mul(d, bb)), c),
          tower_rem(qpoly_add(qpoly_mul(x.a, y.b), qpoly_mul(x.b, y.a)), c)};
}

}  // namespace

std::optional<TowerPrimitive> quadratic_tower_primitive(const TowerModulus& c, const QPoly& d) {
  const int64_t n = c.degree();
  if (n < 2 || n > kMaxTowerBaseDegree) return std::nullopt;
  const QPoly dr = tower_rem(d, c);
  const int64_t size = 2 * n;
  for (int k = 0; k <= 8; ++k) {
    budget_poll();
    const TowerElement theta{tower_rem(QPoly{0, k}, c), poly_one()};
    std::vector<std::vector<mpq_class>> powers;
    TowerElement p{poly_one(), {}};
    for (int64_t i = 0; i < size; ++i) {
      budget_poll();
      powers.push_back(tower_coordinates(p, n));
      p = element_mul(p, theta, dr, c);
    }
    // After the loop p holds θ^(2n), one power past the basis, so x gives the relation that
    // becomes min_poly once its signs are turned. For c = t² − 2 and d = t, k = 0 works: θ = y, θ²
    // = t and θ⁴ = 2, so min_poly is θ⁴ − 2.
    const auto x = tower_solve(powers, tower_coordinates(p, n));
    // The powers were dependent, so this k gives no generator and the next one is tried.
    if (!x) continue;
    QPoly min_poly;
    for (const auto& xi : *x) min_poly.push_back(-xi);
    min_poly.push_back(1);
    const auto t = tower_solve(powers, tower_coordinates({QPoly{0, 1}, {}}, n));
    const auto y = tower_solve(powers, tower_coordinates({{}, poly_one()}, n));
    if (!t || !y) return std::nullopt;
    return TowerPrimitive{std::move(min_poly), qpoly_trimmed(*t), qpoly_trimmed(*y)};
  }
  return std::nullopt;
}

}  // namespace quorvane
