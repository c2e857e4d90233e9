#pragma once
// Integrands with one radical r^(1/n) whose radicand is a line A·θ + B in the
// only generator θ = exp(c·x) (A, B, c rational, A and c nonzero): u = r^(1/n)
// gives θ = (u^n − B)/A and dx = n·u^(n−1)/(c·(u^n − B)) du, an integrand in
// u alone that the whole driver integrates; u is then written back as the
// radical the integrand uses (cbrt(r), the real root, or the power r^(1/n)).
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Success (one step "risch_radical_over_exp_subst", numerically checked) or
// declined; any failure of the driver on the integrand in u, a budget stop
// included, is a decline.
StrategyOutcome risch_radical_over_exp_subst(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
