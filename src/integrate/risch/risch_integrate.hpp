#pragma once
// The entry of the tower integrator. Integrands with one radical are first
// offered to its strategies for them: a radical over one transcendental
// level (risch/radical/over_transcendental.hpp), an exponential of a polynomial
// times such a radical (risch/radical/tower_exp.hpp), an exponential of an algebraic
// argument (risch/radical/exp_algebraic.hpp) and a radical of a line in exp(c·x)
// (risch/radical/subst.hpp); the first answer or error is final. Then the
// integrand's exponential and logarithmic generators choose the case: only
// logarithms go to the logarithmic case (log_case.hpp), anything with an
// exponential to the exponential case with the top exponential generator (one
// no other exponential holds in its argument). Where a case cannot read the
// tower the engines over differential fields (field_towers.hpp) are asked as
// well. On a mixed tower the exponential case cannot take, a sum is
// integrated term by term. The answer is an antiderivative with its steps or an error (never a
// decline): NonElementary is a proof, NotImplemented lets the driver go on.
// Answers are not gated here: the driver differentiates them.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

// A budget stop is thrown (BudgetExhausted), as by budget_poll.
IntegrationResult risch_integrate(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
