#pragma once
// The exponential case of the Risch integrator: f over θ = exp(η) read as
// f₀ + Σ c_k·θ^k (a Laurent polynomial in θ, coefficients free of θ); f₀ is
// integrated over Q(x) or over the number field of its integer radicals, and
// each term as y_k·θ^k with y_k' + k·η'·y_k = c_k, by the shape of η': a
// polynomial (risch/exponential/term.hpp), a rational function, or an exponential of a
// lower level (risch/exponential/nested.hpp). An antiderivative or an IntegrationError
// (NonElementary only on a proof); the steps taken are appended to `steps`.
// A budget stop is thrown (BudgetExhausted).
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/risch_outcome.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

std::expected<ExprId, IntegrationError> integrate_exp_tower(ExprId f, const TowerGenerator& generator, ExprId x,
                                                            IntegrationContext& ctx, std::vector<RewriteStep>& steps);

// η' = num/den a proper rational function: every term over Q(x). F0 is the
// antiderivative of the θ-free part (the Integer 0 when there is none).
std::expected<ExprId, IntegrationError> integrate_exp_rational_eta(ExprId F0,
                                                                   const std::vector<std::pair<ExprId, int64_t>>& terms,
                                                                   ExprId eta, ExprId theta, QPoly num, QPoly den,
                                                                   ExprId x, ExprPool& pool,
                                                                   std::vector<RewriteStep>& steps);

}  // namespace quorvane
