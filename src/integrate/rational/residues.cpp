#include "integrate/rational/residues.hpp"

#include "integrate/field/fpoly.hpp"
#include "integrate/field/q_flint.hpp"
#include "integrate/field/q_matrix.hpp"

namespace quorvane {

namespace {

// Column j holds the coordinates of g·m^j mod d in 1, x, …, x^(n−1).
QMatrix columns_of_powers(QPoly g, const QPoly& m, const QPoly& d) {
  const size_t n = size_t(qpoly_degree(d));
  QMatrix mat(n, std::vector<mpq_class>(n));
  for (size_t j = 0; j < n; ++j) {
    for (size_t i = 0; i < g.size(); ++i) mat[i][j] = g[i];
    g = q_mulmod(g, m, d);
  }
  return mat;
}

}  // namespace

std::optional<QPoly> residue_function(const QPoly& a, const QPoly& d) {
  if (qpoly_degree(d) < 1) return std::nullopt;
  auto inv = q_invmod(qpoly_derivative(d), d);
  if (!inv) return std::nullopt;
  return q_mulmod(a, *inv, d);
}

std::optional<QPoly> residue_minimal_polynomial(const QPoly& a, const QPoly& d) {
  auto h = residue_function(a, d);
  if (!h) return std::nullopt;
  return q_matrix_minpoly(columns_of_powers(*h, QPoly{0, 1}, d));
}

std::optional<QPoly> root_from_residue(const QPoly& a, const QPoly& d) {
  auto h = residue_function(a, d);
  if (!h) return std::nullopt;
  std::vector<mpq_class> x_coords(size_t(qpoly_degree(d)));
  if (x_coords.size() < 2) return std::nullopt;
  x_coords[1] = 1;
  auto phi = q_matrix_solve(columns_of_powers(QPoly{1}, *h, d), x_coords);
  if (!phi) return std::nullopt;
  return qpoly_trimmed(std::move(*phi));
}

std::optional<std::vector<QPoly>> monic_irreducible_factors(const QPoly& p) {
  auto f = factor(qpoly_to_fmpz_poly(qpoly_trimmed(p)));
  if (!f) return std::nullopt;
  std::vector<QPoly> out;
  for (const auto& [g, e] : f->factors) {
    const QPoly mg = qpoly_monic(g.coeffs_as_rationals(0, g.length()));
    for (uint32_t i = 0; i < e; ++i) out.push_back(mg);
  }
  return out;
}

}  // namespace quorvane
