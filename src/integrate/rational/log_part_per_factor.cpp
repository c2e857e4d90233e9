#include "integrate/rootsum/expand.hpp"
#include "integrate/field/fraction_walk.hpp"
#include "integrate/field/number_field.hpp"
#include "integrate/rational/hermite.hpp"
#include "integrate/rational/log_part.hpp"
#include "integrate/rational/residues.hpp"

namespace quorvane {

namespace {

mpq_class coeff(const QPoly& p, size_t i) { return i < p.size() ? p[i] : mpq_class(0); }

void quadratic_factor(const QPoly& c, const QPoly& p, QAntiderivative& out) {
  const mpq_class c1 = coeff(c, 1), c0 = coeff(c, 0), p1 = coeff(p, 1);
  if (c1 != 0) out.logs.push_back({mpq_class(c1 / 2), p});
  const mpq_class B = 2 * c0 - c1 * p1;
  if (B != 0) out.quadratics.push_back({B, p});
}

// Rothstein–Trager on one irreducible factor p of degree ≥ 3 with numerator c.
// Whether c = r·p' for a rational r: then every residue of c/p is r.
bool single_residue(const QPoly& c, const QPoly& dp) {
  if (qpoly_degree(c) != qpoly_degree(dp)) return false;
  return qpoly_trimmed(qpoly_sub(c, qpoly_scale(dp, c.back() / dp.back()))).empty();
}

std::expected<bool, RatIntFailure> general_factor(const QPoly& c, const QPoly& p, const std::optional<QPoly>& residues,
                                                  QAntiderivative& out, RootSums root_sums) {
  // p is irreducible, so the residues generate a field whose degree divides
  // deg p, almost always deg p itself unless they are all one rational number.
  // Past the field-degree limit the sum is refused before the minimal
  // polynomial of a deg p × deg p rational matrix is sought (a residue field
  // that is a small proper subfield is not looked for there).
  if (qpoly_degree(p) > kMaxFieldDegree && !single_residue(c, qpoly_derivative(p)))
    return std::unexpected(fraction_too_large("a sum over the roots of a polynomial of degree " +
                                              std::to_string(qpoly_degree(p)) + " beyond the field-degree limit"));
  const std::optional<QPoly> q = residues ? residues : residue_minimal_polynomial(c, p);
  if (!q) return false;
  const QPoly dp = qpoly_derivative(p);
  // p is irreducible, so the minimal polynomial of the residues is too.
  if (qpoly_degree(*q) == 1) {
    const mpq_class alpha = -(*q)[0];
    QPoly v = qpoly_gcd(qpoly_sub(c, qpoly_scale(dp, alpha)), p);
    if (qpoly_degree(v) >= 1) out.logs.push_back({alpha, std::move(v)});
    return true;
  }
  if (root_sums == RootSums::Refused) return false;
  // A sum over residues that name the roots one to one can be written over
  // the roots of p instead (1/(x³ − 3)/(x² + x + 1) has residues of a general
  // cubic, but p = x³ − 3 has roots in real radicals).
  if (root_sums == RootSums::Expandable && !can_expand_rootsum(*q) &&
      !(qpoly_degree(*q) == qpoly_degree(p) && can_expand_rootsum(p)))
    return false;
  auto k = make_number_field(*q);
  if (!k)
    return std::unexpected(fraction_too_large("a sum over the roots of a polynomial of degree " +
                                              std::to_string(qpoly_degree(*q)) + " beyond the field-degree limit"));
  if (qpoly_degree(*q) == qpoly_degree(p)) {
    // One root of p per residue: gcd(c − r·p', p) = x − φ(r), found by linear algebra.
    if (auto phi = root_from_residue(c, p)) {
      out.root_sums.push_back({*q, KPoly{k->neg(k->reduce(*phi)), k->from_int(1)}, p, *residue_function(c, p)});
      return true;
    }
  }
  const size_t count = size_t(std::max(qpoly_degree(c), qpoly_degree(dp)) + 1);
  auto g = k->poly_gcd(k->poly_a_minus_t_b(c, dp, count), k->poly_from_qpoly(p));
  if (!g && g.error().budget) return std::unexpected(*g.error().budget);
  if (!g || kpoly_degree(*g) < 1) return false;
  out.root_sums.push_back({*q, std::move(*g), p, {}});
  return true;
}

}  // namespace

std::expected<bool, RatIntFailure> log_part_per_factor(const QPoly& a, const QPoly& d,
                                                       const std::optional<QPoly>& residues, QAntiderivative& out,
                                                       RootSums root_sums) {
  auto factors = monic_irreducible_factors(d);
  if (!factors || factors->empty()) return false;
  // d irreducible: its one partial numerator is a, whose residues are known.
  const bool whole = factors->size() == 1 && factors->front() == d;
  auto numerators = partial_fraction_numerators(a, *factors);
  if (!numerators) return false;
  QAntiderivative found;
  for (size_t i = 0; i < factors->size(); ++i) {
    if (auto ok = budget_tick(); !ok) return std::unexpected(ok.error());
    const QPoly c = qpoly_trimmed((*numerators)[i]);
    if (c.empty()) continue;
    const QPoly& p = (*factors)[i];
    switch (qpoly_degree(p)) {
      case 1: found.logs.push_back({c[0], p}); break;
      case 2: quadratic_factor(c, p, found); break;
      default: {
        auto ok = general_factor(c, p, whole ? residues : std::nullopt, found, root_sums);
        if (!ok || !*ok) return ok;
      }
    }
  }
  for (auto& t : found.logs) out.logs.push_back(std::move(t));
  for (auto& t : found.quadratics) out.quadratics.push_back(std::move(t));
  for (auto& t : found.root_sums) out.root_sums.push_back(std::move(t));
  return true;
}

}  // namespace quorvane
