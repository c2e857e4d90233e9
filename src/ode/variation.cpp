/*
 * Builds a particular solution of a linear equation from a basis of its homogeneous solutions, by
 * variation of parameters with Cramer's rule. The basis and its successive derivatives form the
 * Wronskian matrix; its determinant, and those of copies with one column replaced, give the
 * integrands, and each integral multiplies its own basis function. The formula takes g as the
 * right side once the leading coefficient is 1.
 */
#include "budget/budget.hpp"
#include "ode/particular.hpp"

namespace quorvane::ode {

namespace {

using Matrix = std::vector<std::vector<ExprId>>;

// Cofactor expansion along the first row; zero entries add nothing.
ExprId cofactor_determinant(const Matrix& m, ExprPool& pool) {
  const size_t n = m.size();
  if (n == 0) return pool.integer_i32(1);
  if (n == 1) return m[0][0];
  if (n == 2)
    return dsolve_sub(dsolve_mul({m[0][0], m[1][1]}, pool), dsolve_mul({m[0][1], m[1][0]}, pool), pool);
  std::vector<ExprId> terms;
  for (size_t j = 0; j < n; ++j) {
    budget_poll();
    if (dsolve_is_zero(m[0][j], pool)) continue;
    Matrix minor;
    for (size_t i = 1; i < n; ++i) {
      std::vector<ExprId> row;
      for (size_t k = 0; k < n; ++k)
        if (k != j) row.push_back(m[i][k]);
      minor.push_back(std::move(row));
    }
    terms.push_back(pool.mul({pool.integer_i32(j % 2 ? -1 : 1), m[0][j], cofactor_determinant(minor, pool)}));
  }
  return dsolve_add(terms, pool);
}

}  // namespace

DsolveResult<std::optional<ExprId>> variation_of_parameters(const std::vector<ExprId>& basis, ExprId g, ExprId x,
                                                            ExprPool& pool) {
  const size_t n = basis.size();
  // A dense cofactor expansion ends in n!/2 two-by-two minors, 20160 at n = 8, so longer bases are
  // declined with an empty optional, not an error.
  if (n == 0 || n > 8) return std::optional<ExprId>{};
  Matrix rows{basis};
  for (size_t k = 1; k < n; ++k) {
    std::vector<ExprId> row;
    for (ExprId e : rows.back()) {
      auto d = dsolve_diff(e, x, pool);
      if (!d) return std::unexpected(d.error());
      row.push_back(dsolve_simplify(*d, pool));
    }
    rows.push_back(std::move(row));
  }
  const ExprId w = cofactor_determinant(rows, pool);
  if (dsolve_is_zero(w, pool)) return std::optional<ExprId>{};
  std::vector<ExprId> terms;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    Matrix copy = rows;
    // Column i becomes (0, ..., 0, 1), and g is multiplied in later. For a basis {a, b} this gives
    // wi = -b at i = 0 and wi = a at i = 1.
    for (size_t r = 0; r < n; ++r) copy[r][i] = pool.integer_i32(r + 1 == n ? 1 : 0);
    const ExprId wi = cofactor_determinant(copy, pool);
    if (dsolve_is_zero(wi, pool)) continue;
    const ExprId ni = dsolve_mul({wi, g}, pool);
    auto u = integrate_closing({dsolve_div(ni, w, pool), dsolve_div(ni, dsolve_last_form(w, pool), pool)}, x, pool);
    if (!u) return std::unexpected(u.error());
    terms.push_back(pool.mul({basis[i], *u}));
  }
  return std::optional<ExprId>{dsolve_add(terms, pool)};
}

}  // namespace quorvane::ode
