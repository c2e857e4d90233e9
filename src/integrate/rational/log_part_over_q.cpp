/*
 * Finds the logarithmic part of a/d when all residues are rational, one logarithm for each
 * distinct residue; an empty result sends the caller to the factor-by-factor route.
 */
#include "integrate/field/number_field.hpp"
#include "integrate/rational/log_part.hpp"
#include "integrate/rational/residues.hpp"

namespace quorvane {

std::optional<QPoly> residue_polynomial(const QPoly& a, const QPoly& d) {
  // Past the field-degree limit the factor-by-factor path, which caps each
  // factor's work before it starts, takes over.
  if (qpoly_degree(d) > kMaxFieldDegree) return std::nullopt;
  return residue_minimal_polynomial(a, d);
}

std::optional<std::vector<LogTerm>> log_part_over_q(const QPoly& a, const QPoly& d,
                                                    const std::optional<QPoly>& residues) {
  if (!residues || qpoly_degree(*residues) < 1) return std::nullopt;
  auto factors = monic_irreducible_factors(*residues);
  if (!factors) return std::nullopt;
  const QPoly dd = qpoly_derivative(d);
  std::vector<LogTerm> out;
  int64_t covered = 0;
  for (const QPoly& f : *factors) {
    if (qpoly_degree(f) != 1) return std::nullopt;
    const mpq_class alpha = -f[0];
    // The gcd collects the roots of d with residue alpha. For 1/(x² − 1), alpha = 1/2 gives x − 1
    // and alpha = −1/2 gives x + 1.
    QPoly v = qpoly_gcd(qpoly_sub(a, qpoly_scale(dd, alpha)), d);
    if (qpoly_degree(v) < 1) continue;
    covered += qpoly_degree(v);
    out.push_back({alpha, std::move(v)});
  }
  // Different residues give coprime divisors of the squarefree d, so the degrees add up to deg d
  // exactly when no root is missed.
  if (covered != qpoly_degree(d)) return std::nullopt;
  return out;
}

}  // namespace quorvane
