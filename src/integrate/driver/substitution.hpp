#pragma once
// u-substitution: f = g(u)·u' for a sub-expression u of f, so ∫f dx = G(u)
// with G = ∫g(t) dt.
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// How many substitutions may nest (each inner integral may substitute again).
inline constexpr int kMaxSubstitutionDepth = 3;
// How many candidate sub-expressions u one integrand tries.
inline constexpr std::size_t kMaxSubstitutionCandidates = 24;

StrategyOutcome substitution_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
