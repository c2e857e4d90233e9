#pragma once
// The exponential case of the tower integrator, entered with the top
// exponential generator of the integrand.
#include <vector>

#include "integrate/risch/log_case.hpp"

namespace quorvane {

CaseResult integrate_exp_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                               std::vector<RewriteStep>& steps);

}  // namespace quorvane
