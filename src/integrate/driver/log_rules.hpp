#pragma once
// Logarithms of a linear argument: powers log(u)^n (a closed sum), and a
// logarithm times a logarithm-free cofactor P by parts, Q·log u − ∫Q·u′/u
// with Q = ∫P.
#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome log_power_rule(const node::Pow& w, ExprId f, ExprId x, ExprPool& pool);
StrategyOutcome log_parts_rule(const node::Mul& m, ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
