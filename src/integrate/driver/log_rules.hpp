#pragma once
// Logarithms: powers log(u)^n of a linear u (a closed sum), and a logarithm
// times a logarithm-free cofactor P (1 for a lone logarithm) by parts,
// Q·log u − ∫Q·u′/u with Q = ∫P, when u′/u holds no logarithm; and the
// same for a power of a logarithm where f has a symbolic power.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome log_power_rule(const node::Pow& w, ExprId f, ExprId x, ExprPool& pool);
StrategyOutcome log_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx);
// P·log(u)^k, k ≥ 2, by parts down one power at a time, for integrands with a
// symbolic power (x^m, log(c·xⁿ)) where the Risch stages do not reach.
StrategyOutcome log_power_parts_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
