/*
 * Builds a candidate logarithm from the finite residues of an integrand and keeps it only if a
 * numeric probe accepts it. The residues are scaled to coprime integers, multiplied by N and
 * passed as a divisor to the function construction. The resulting F is wrapped as a rational
 * multiple of log(F²), simplified and probed.
 */
#include "integrate/algebraic/curves/coates_log.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/algebraic/curves/coates_construction.hpp"
#include "integrate/algebraic/curves/residue_scale.hpp"
#include "integrate/algebraic/sqrt/probe.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::optional<ExprId> genus2_coates_torsion_log(const QPoly& p0, const std::vector<PlaceResidue>& entries, uint32_t N,
                                                const std::vector<RatFn>& integrand, ExprId x, ExprPool& pool,
                                                std::vector<RewriteStep>& steps) {
  if (N == 0) fatal("division by zero");
  const QPoly p = qpoly_trimmed(p0);
  // Even degree: two points at infinity, which the construction does not serve.
  if (qpoly_degree(p) % 2 == 0) return std::nullopt;

  std::vector<PlaceResidue> kept;
  for (const PlaceResidue& e : entries)
    if (!e.at_infinity) kept.push_back(e);
  if (kept.empty()) return std::nullopt;
  const IntegerResidues c = integer_residues(kept);
  const mpz_class& L = c.lcm;
  const mpz_class& G = c.gcd;
  // A zero gcd means that all the scaled residues vanish, and G is a divisor below.
  if (G == 0) return std::nullopt;
  std::vector<DivisorPoint> points;
  for (size_t i = 0; i < kept.size(); ++i) {
    budget_poll();
    if (c.scaled[i] == 0) continue;
    // Residues 1/2 and −1/2 have L = 2 and G = 1; with N = 3 the coefficients are 3 and −3. Then k
    // = 1/12, and log(F²)/12 has residue 3·2/12 = 1/2 at the first point.
    points.push_back({kept[i].x, kept[i].y, mpz_class(c.scaled[i] / G * N)});
  }
  if (points.empty()) return std::nullopt;

  const auto F = coates_construction(p, points, x, pool);
  if (!F) return std::nullopt;
  // (k/2)·log(F²) rather than k·log F: the same derivative, and real wherever
  // F is real, also where F is negative.
  mpq_class k(G, 2 * L * N);
  // GMP does not reduce a fraction built from two integers, and its rational arithmetic expects
  // lowest terms.
  k.canonicalize();
  const ExprId coefficient = pool.from_rational(k);
  const ExprId log_F = pool.func("log", {pool.pow(*F, pool.integer_i32(2))});
  const ExprId candidate = simplify(pool.mul({coefficient, log_F}), pool).value;
  if (!numeric_probe(candidate, integrand, p, x, pool)) return std::nullopt;

  const ExprId radicand = qpoly_to_expr(p, x, pool);
  const ExprId root = pool.func("sqrt", {radicand});
  // Logged only after the probe has passed, so a decline leaves steps untouched.
  push_step(steps, RewriteStep{"genus2_coates_torsion_log", root, candidate, {}});
  return candidate;
}

}  // namespace quorvane
