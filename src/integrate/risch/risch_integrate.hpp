#pragma once
// The Risch decision procedure on exponential–logarithmic towers: an
// antiderivative, a proof that none is elementary (NonElementary), or a
// decline (NotImplemented) that lets the driver go on. One generator over Q(x)
// (one_level.hpp), an exponential over one logarithm, and two levels whose
// upper generator is checked transcendental over the lower one
// (two_level_integrate.hpp). Answers are not gated here: the caller
// differentiates them before they leave.
#include "integrate/risch/risch_outcome.hpp"

namespace quorvane {

// A budget stop is thrown (BudgetExhausted), as by budget_poll.
RischOutcome risch_integrate(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
