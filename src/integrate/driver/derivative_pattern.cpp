/*
 * Reads an integrand as a cofactor c times a power p of its one logarithm and tests whether c is a
 * rational multiple k of g'/g, where g is the logarithm's argument. c, g and g' are each turned
 * into a numerator and denominator, and k comes from comparing two cross-multiplied products, so
 * nothing is divided. Each mismatch, failed conversion or oversized product returns Declined,
 * which lets the caller try its next stage.
 */
#include "integrate/driver/derivative_pattern.hpp"

#include <gmpxx.h>

#include "derivative/diff.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/driver/recognisers.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/rational/rational_integrate.hpp"
#include "poly/qpoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Fraction = std::pair<QPoly, QPoly>;  // numerator, denominator

// A refusal past the degree limit is no match either.
std::optional<Fraction> as_fraction(ExprId e, ExprId x, const ExprPool& pool) {
  auto r = expr_to_q_fraction(e, x, pool);
  if (!r || !*r || (*r)->second.empty()) return std::nullopt;
  return Fraction{qpoly_trimmed(std::move((*r)->first)), qpoly_trimmed(std::move((*r)->second))};
}

// a·b·c, or none when a product would exceed the dense length limit.
std::optional<QPoly> product3(const QPoly& a, const QPoly& b, const QPoly& c) {
  // Each check comes before the multiplication it guards, and the second measures the actual
  // partial product ab.
  if (!qpoly_product_fits(a, b)) return std::nullopt;
  QPoly ab = qpoly_mul(a, b);
  if (!qpoly_product_fits(ab, c)) return std::nullopt;
  return qpoly_mul(ab, c);
}

}  // namespace

StrategyOutcome log_derivative_rule(ExprId f, ExprId x, ExprPool& pool) {
  const std::vector<TowerGenerator> generators = collect_tower_generators(f, x, pool);
  if (generators.size() != 1 || generators[0].kind != TowerKind::Log) return Declined{};
  const ExprId L = generators[0].node;
  const ExprId g = generators[0].argument;
  auto split = split_power_of(f, L, pool);
  if (!split) return Declined{};
  const auto [c, p] = *split;
  auto dg = diff(g, x, pool);
  if (!dg) return Declined{};
  auto C = as_fraction(c, x, pool);
  auto D = as_fraction(dg->value, x, pool);
  auto G = as_fraction(g, x, pool);
  if (!C || !D || !G) return Declined{};
  // c = k·g'/g  ⇔  An·Dd·Gn = k·Dn·Gd·Ad.
  auto P = product3(C->first, D->second, G->first);
  // For 3x·log(x² + 1)²/(x² + 1), P = 3x·(x² + 1) and Q = 2x·(x² + 1), so k = 3/2; with p = 2 the
  // answer is (3/2)/3 = 1/2 times log(x² + 1)³.
  auto Q = product3(D->first, G->second, C->second);
  if (!P || !Q) return Declined{};
  auto k = proportionality_factor(*P, *Q);
  if (!k) return Declined{};
  ExprId F;
  // The power rule would divide k by p + 1 = 0 here.
  if (p == -1) {
    F = pool.func("log", {L});
  } else {
    const mpz_class p1 = mpz_class(static_cast<long>(p)) + 1;  // p + 1 may pass 64 bits
    const ExprId exponent = pool.integer(BigInt(p1));
    F = pool.pow(L, exponent);
    *k /= p1;
  }
  if (*k != 1) {
    const ExprId factor = pool.from_rational(*k);
    F = pool.mul({factor, F});
  }
  DerivedExpr s = simplify(F, pool);
  // Exact by construction; the gate still sees it, as every answer of the cascade.
  if (verify_antiderivative(s.value, f, x, pool) == Verdict::Rejected) return Declined{};
  std::vector<RewriteStep> steps;
  // The rule's own step goes first and already records the simplified value; the simplifier's
  // steps follow it.
  push_step(steps, RewriteStep{"log_derivative_rule", f, s.value, {}});
  extend_steps(steps, std::move(s.steps));
  return DerivedExpr{std::move(steps), s.value};
}

}  // namespace quorvane
