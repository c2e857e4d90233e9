#pragma once
// ∫ f dx for f built from x and one √R of a quadratic R with negative leading
// coefficient and two distinct real roots: R = a·(r² − w²) with w = x − h, and
// f·dx = Σ c_k·w^k/√(r² − w²) dw when f holds the root in odd powers only;
// each moment integrates by the reduction that ends in arcsine.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_arcsin_quadratic(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
