#include "integrate/rational/residues.hpp"

#include "integrate/field/fpoly.hpp"
#include "integrate/field/q_matrix.hpp"

namespace quorvane {

std::optional<QPoly> residue_minimal_polynomial(const QPoly& a, const QPoly& d) {
  const int64_t n = poly_degree(d);
  if (n < 1) return std::nullopt;
  auto inv = fpoly_inv_mod_q(poly_derivative(d), d);
  if (!inv) return std::nullopt;
  QPoly col = fpoly_divrem_q(poly_mul(a, *inv), d).second;  // h·x^j mod d
  QMatrix mat(static_cast<size_t>(n), std::vector<mpq_class>(static_cast<size_t>(n)));
  for (size_t j = 0; j < size_t(n); ++j) {
    for (size_t i = 0; i < col.size(); ++i) mat[i][j] = col[i];
    col = fpoly_divrem_q(poly_mul(col, QPoly{0, 1}), d).second;
  }
  return q_matrix_minpoly(mat);
}

std::optional<std::vector<QPoly>> monic_irreducible_factors(const QPoly& p) {
  auto f = factor(qpoly_to_fmpz_poly(poly_trimmed(p)));
  if (!f) return std::nullopt;
  std::vector<QPoly> out;
  for (const auto& [g, e] : f->factors) {
    const QPoly mg = poly_monic(g.coeffs_as_rationals(0, g.length()));
    for (uint32_t i = 0; i < e; ++i) out.push_back(mg);
  }
  return out;
}

}  // namespace quorvane
