#pragma once
// The Risch decision procedure on a one-generator tower (see simple_tower.hpp):
// an antiderivative, a proof that none is elementary (NonElementary), or a
// decline (NotImplemented) that lets the driver go on. Over θ = exp(η) the
// integrand must be a Laurent polynomial in θ; each θ^k term with k ≠ 0 needs
// a rational solution of y' + k·η'·y = a_k, whose absence is the proof. Over
// θ = log(g) the integrand must be a polynomial in θ; each coefficient from the
// top down must integrate in Q(x) up to a constant multiple of log(g), and a
// logarithmic part of any other shape is the proof. Answers are not gated
// here: the caller differentiates them before they leave.
#include <string_view>

#include "integrate/driver/integration_error.hpp"
#include "integrate/risch/simple_tower.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct RischAnswer {
  ExprId value;
  std::string_view step;  // "risch_exp" or "risch_log"
};
using RischOutcome = std::variant<RischAnswer, IntegrationError>;

// A budget stop is thrown (BudgetExhausted), as by budget_poll.
RischOutcome risch_integrate(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
