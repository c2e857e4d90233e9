#pragma once
// How deeply the strategies may nest and how large an expansion they may
// take on: limits every stage reads from the context, set once here so that
// a stage need not include the driver to learn them.
#include <cstdint>

#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Highest polynomial degree the repeated by-parts rule expands: its answer
// has one term per degree, each a derivative of the polynomial.
inline constexpr int64_t kMaxByPartsDegree = 400;

// Most calls depending on x nested along one path of an integrand
// (call_nesting), and most radicals among them (square and cube roots, powers
// with a non-integer exponent). Every level multiplies the work of the rules
// that look inside: a derivative of n nested levels is a product of n chain
// factors, a Risch tower grows n levels high, radicals sit over radicals.
// Six nested square roots ran for minutes, twelve levels of sin(m)·m + x
// far longer; the integrands of the tests and benchmarks nest three at most,
// and the derivative of eight nested sines or logarithms still integrates at
// once.
inline constexpr uint32_t kMaxCallNesting = 8;
inline constexpr uint32_t kMaxRadicalNesting = 5;

// Open driver calls that branched the search: the calls that only split the
// integrand linearly are not counted, so a sub-integral met inside a sum or
// under a constant factor is searched as deeply as on its own.
inline int search_depth(const IntegrationContext& ctx) { return ctx.nesting - ctx.split_calls; }

// How many substitutions may nest (each inner integral may substitute again).
inline constexpr int kMaxSubstitutionDepth = 3;
// The algebraic integrator's substitutions re-enter the whole driver. Every
// answer of theirs opens new branches to the rules that integrate by parts and
// substitute again (∫ log x · x^(1/3)/(x² + 1) met some 300 000 sub-integrals
// before its decline): past this search depth, or the substitution depth,
// they decline, which is always sound. Three leave room for one by-parts
// sub-integral above a substitution that itself substitutes again (x²
// pulled back, then Euler's substitution).
inline constexpr int kMaxAlgebraicSubstitutionNesting = 3;
inline bool algebraic_substitution_allowed(const IntegrationContext& ctx) {
  return ctx.substitution_depth < kMaxSubstitutionDepth &&
         search_depth(ctx) <= kMaxAlgebraicSubstitutionNesting;
}

// ∫ h du re-entered for a substitution: one substitution deeper, and with the
// nesting mode under which sums over roots are refused, since the answer must
// still go back through the substitution.
inline IntegrationResult integrate_substituted(ExprId h, ExprId u, IntegrationContext& ctx) {
  const ContextSetting substituted(ctx.nesting_mode, IntegrationContext::Nesting::Substituted);
  const ContextSetting deeper(ctx.substitution_depth, ctx.substitution_depth + 1);
  return ctx.integrate(h, u);
}

}  // namespace quorvane
