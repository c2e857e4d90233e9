#pragma once
// u-substitution: f = g(u)·u' for a sub-expression u of f, so ∫f dx = G(u)
// with G = ∫g(t) dt, the inner integral taken by the elementary front one
// substitution deeper.
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// How many candidate sub-expressions u one form of the integrand tries.
inline constexpr std::size_t kMaxSubstitutionCandidates = 12;
// The variable of every substituted integrand, at every depth.
inline constexpr std::string_view kSubstitutionSymbol = "__usub_u";

struct SubstitutedAntiderivative {
  ExprId value;
  // What the answer rests on: u′'s symbolic constant factor ≠ 0 (f was
  // divided by it) and the inner integral's conditions, written in x.
  std::vector<SideCondition> conditions;
};

// An antiderivative that passed the gate against f, none when no candidate
// works, or the budget error of a nested integration.
std::expected<std::optional<SubstitutedAntiderivative>, IntegrationError> integrate_by_u_substitution(
    ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
