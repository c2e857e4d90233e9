#pragma once
// The Risch–Norman (parallel) integrator: one ansatz F = U/D + Σ cⱼ·log(qⱼ)
// over the exponential–logarithmic ring of the integrand, one sparse linear
// system over ℚ solved exactly, the rebuilt F checked by differentiation.
// It answers a verified antiderivative or a decline; a decline is never a
// proof that no elementary antiderivative exists. Fixed caps bound its work
// and its loops poll the budget: a budget stop throws BudgetExhausted.
#include "integrate/risch_norman/outcome.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

NormanResult risch_norman_integrate(ExprId integrand, ExprId x, ExprPool& pool);

}  // namespace quorvane
