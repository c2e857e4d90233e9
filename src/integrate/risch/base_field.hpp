#pragma once
// Integration of a coefficient of the logarithmic case that no longer holds
// its generator θ: the rule table, rational functions over Q, and last the
// whole driver, which is refused when it would come back to the same
// (integrand, θ, x) on this call (the context's open set).
#include <vector>

#include "integrate/risch/tower/log_case.hpp"

namespace quorvane {

CaseResult integrate_base(ExprId f, ExprId theta, ExprId x, IntegrationContext& ctx, std::vector<RewriteStep>& steps);

// The same, but never an antiderivative that holds θ: such a candidate of
// the rules or of rational integration is passed over, and one of the driver
// is refused.
CaseResult integrate_base_without_generator(ExprId f, ExprId theta, ExprId x, IntegrationContext& ctx,
                                            std::vector<RewriteStep>& steps);

}  // namespace quorvane
