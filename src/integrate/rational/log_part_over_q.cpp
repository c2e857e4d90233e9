#include "integrate/rational/log_part.hpp"
#include "integrate/rational/residues.hpp"

namespace quorvane {

std::optional<std::vector<LogTerm>> log_part_over_q(const QPoly& a, const QPoly& d) {
  auto r = residue_minimal_polynomial(a, d);
  if (!r || poly_degree(*r) < 1) return std::nullopt;
  auto factors = monic_irreducible_factors(*r);
  if (!factors) return std::nullopt;
  const QPoly dd = poly_derivative(d);
  std::vector<LogTerm> out;
  int64_t covered = 0;
  for (const QPoly& f : *factors) {
    if (poly_degree(f) != 1) return std::nullopt;
    const mpq_class alpha = -f[0];
    QPoly v = poly_gcd(poly_sub(a, poly_scale(dd, alpha)), d);
    if (poly_degree(v) < 1) continue;
    covered += poly_degree(v);
    out.push_back({alpha, std::move(v)});
  }
  if (covered != poly_degree(d)) return std::nullopt;
  return out;
}

}  // namespace quorvane
