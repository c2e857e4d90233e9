#pragma once
// The square-root integrator: an integrand with exactly one generator
// g = √P(x) is written A + B·g; A goes to the driver, B·g by the degree of P
// to the closed forms of constant, linear and quadratic radicands or, for
// degree 3 and more, to the algebraic part (a Risch differential equation
// for b with (b·g)′ = B·g) and the logarithmic part on y² = P. It never
// declines: it answers or says why not (NotImplemented), or proves that no
// elementary antiderivative exists (NonElementary).
#include <expected>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome algebraic_risch(ExprId f, ExprId x, IntegrationContext& ctx);

// ∫ B·g for a g free of x: g·∫B, with the step "alg_sqrt_const".
std::expected<ExprId, IntegrationError> alg_sqrt_const(ExprId b, ExprId g, ExprId x, IntegrationContext& ctx,
                                                       std::vector<RewriteStep>& steps);

// ∫ B·g for P of degree 3 or more (or of a degree the tree does not show):
// the algebraic part b·g, or the verdict of the logarithmic part.
std::expected<ExprId, IntegrationError> sqrt_general_route(ExprId b, ExprId p, ExprId g, ExprId x, ExprPool& pool,
                                                           std::vector<RewriteStep>& steps);

}  // namespace quorvane
