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

// The search of one call of integrate is charged for what it does on the
// budget's step counter (every poll of its walks, conversions and rules):
// where the caller set no step limit it has this allowance, a few seconds of
// the rules' work (the integrands of the tests take a few hundred thousand
// steps at most). Nesting alone declines nothing: the derivative of twelve
// nested sines integrates at once, while six nested square roots or twelve
// levels of sin(m)·m + x, whose rules look inside every level again, spend
// their allowance and stop with the step error.
inline constexpr uint64_t kSearchSteps = uint64_t(1) << 20;
// Most radicals depending on x nested along one path of an integrand: the
// step counter alone stops six nested square roots only after many seconds
// (parts of that search poll seldom), five still integrate.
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
