#pragma once
// The logarithmic case of the tower integrator: f as a polynomial in
// θ = log(g), integrated from the top coefficient down. The top term goes by
// the derivative pattern (its coefficient a constant multiple of θ' = g'/g)
// or by parts (∫A·θ^v = B·θ^v − ∫v·B·θ'·θ^(v−1), B = ∫A in the base field),
// and the rest recursively. Steps are appended to the caller's list.
#include <expected>
#include <utility>
#include <vector>

#include "integrate/base/integration_context.hpp"
#include "integrate/base/tower_generators.hpp"

namespace quorvane {

using CaseResult = std::expected<ExprId, IntegrationError>;

CaseResult integrate_log_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                               std::vector<RewriteStep>& steps);

// ∫ Σ c_i·θ^i dx for θ = log(g).
CaseResult integrate_log_polynomial(const std::vector<ExprId>& coefficients, ExprId theta, ExprId g, ExprId x,
                                    IntegrationContext& ctx, std::vector<RewriteStep>& steps);

// Whether some power θ^n in f has n above the degree the tower integrator
// takes: each degree is one level of recursion, each with its integrals.
bool exceeds_log_degree(ExprId f, ExprId theta, const ExprPool& pool);

// The largest index whose coefficient is not the Integer 0 node (0 when none
// above index 0 is). The list must not be empty.
size_t theta_degree(const std::vector<ExprId>& coefficients, const ExprPool& pool);

// Whether a is r·g'/g with r free of x, and r.
std::pair<bool, ExprId> log_derivative_multiple(ExprId a, ExprId g, ExprId x, ExprPool& pool);

// g' (its steps dropped), or NotImplemented naming g and the differentiator's error.
CaseResult diff_or_not_implemented(ExprId g, ExprId x, ExprPool& pool);

}  // namespace quorvane
