#pragma once
// u-substitution: f = g(u)·u' for a sub-expression u of f, so ∫f dx = G(u)
// with G = ∫g(t) dt, the inner integral taken by the elementary front one
// substitution deeper.
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// How many substitutions may nest (each inner integral may substitute again).
inline constexpr int kMaxSubstitutionDepth = 3;
// The algebraic integrator's substitutions re-enter the whole driver. Every
// answer of theirs opens new branches to the rules that integrate by parts and
// substitute again (∫ log x · x^(1/3)/(x² + 1) met some 300 000 sub-integrals
// before its decline): past this many open driver calls, or the substitution
// depth, they decline, which is always sound.
inline constexpr int kMaxAlgebraicSubstitutionNesting = 2;
inline bool algebraic_substitution_allowed(const IntegrationContext& ctx) {
  return ctx.substitution_depth < kMaxSubstitutionDepth && ctx.nesting <= kMaxAlgebraicSubstitutionNesting;
}
// How many candidate sub-expressions u one form of the integrand tries.
inline constexpr std::size_t kMaxSubstitutionCandidates = 12;
// The variable of every substituted integrand, at every depth.
inline constexpr std::string_view kSubstitutionSymbol = "__usub_u";

// An antiderivative that passed the gate against f, none when no candidate
// works, or the budget error of a nested integration.
std::expected<std::optional<ExprId>, IntegrationError> integrate_by_u_substitution(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
