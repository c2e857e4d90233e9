#pragma once
// How deeply the strategies may nest and how large an expansion they may
// take on: limits every stage reads from the context, set once here so that
// a stage need not include the driver to learn them.
#include <algorithm>
#include <cstdint>

#include "budget/budget.hpp"
#include "integrate/base/integration_context.hpp"
#include "kernel/node_meter.hpp"

namespace quorvane {

// Highest polynomial degree the repeated by-parts rule expands: its answer
// has one term per degree, each a derivative of the polynomial.
inline constexpr int64_t kMaxByPartsDegree = 400;

// The search is charged for what it builds: every sub-integral the driver or
// its rule table is asked for pays for the nodes the whole call has asked the
// pool for so far, against the step limit (the default one, or a larger one
// the caller sets), as the Risch towers' field arithmetic is. Nesting alone
// decides nothing: the derivative of twelve nested sines integrates at once,
// while six nested square roots or twelve levels of sin(m)·m + x, whose
// rules look inside every level again, spend their allowance in seconds.
// Each node built stands for this many steps: the default limit is then some
// two million nodes, a few seconds of the rules' work (the integrands of the
// tests build a few hundred thousand at most).
inline constexpr uint64_t kStepsPerSearchNode = 32;
inline void charge_search(const IntegrationContext& ctx) {
  const uint64_t steps = (nodes_requested() - ctx.nodes_at_start) * kStepsPerSearchNode;
  if (const uint64_t cap = std::max(budget_step_cap(), kDefaultStepCap); steps > cap)
    throw BudgetExhausted(BudgetError{BudgetError::Steps{cap, steps}});
}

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
