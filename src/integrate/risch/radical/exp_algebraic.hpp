#pragma once
// f = A·exp(g) with g an algebraic function of x built from one radical
// y = P^(1/n) (no exponential or logarithm inside g) and A in the same field
// K = Q(x)(y). A non-constant algebraic g has a pole, where g' has a pole of
// order at least 2, so g' is no logarithmic derivative and exp(g) is
// transcendental over K: ∫f is elementary exactly when v' + g'·v = A has a
// solution v in K, and then ∫f = v·exp(g). The equation goes to the algebraic
// Risch differential equation solver; its "no solution" is the proof when
// y^n − P is irreducible over every constant field, and the radical is
// declined when it is not.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// Success (one step "risch_exp_of_algebraic", numerically checked),
// NonElementary on a proof, NotImplemented when the equation is undecided,
// or declined.
StrategyOutcome risch_exp_of_algebraic(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
