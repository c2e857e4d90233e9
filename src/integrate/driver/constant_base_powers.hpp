#pragma once
// a^u for a constant a and u depending on x is exp(u·log a): the exponential
// tower the Risch stage decides (∫dx/(2^x + 1) in its exp(x·log 2) form), and
// the form by parts and the exponential-trigonometric rules take (∫d^x·cos x).
// The driver rewrites the integrand so once, where it enters, and spells the
// answer's exp(u·log a) back as a^u. A base not known to be positive (a
// symbol d) is rewritten as well, on the condition d > 0 that the rewrite
// rests on; a base known to be negative or 0 is left alone.
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

struct ConstantBasePowers {
  ExprId value;
  // The bases rewritten, and the positivity of those whose sign is unknown.
  std::vector<ExprId> bases;
  std::vector<SideCondition> conditions;
};

ConstantBasePowers constant_base_powers_as_exp(ExprId f, ExprId x, ExprPool& pool);
// exp(u·log a) as a^u, for the bases a of the rewrite above.
ExprId exp_of_constant_log_as_power(ExprId f, ExprId x, const std::vector<ExprId>& bases, ExprPool& pool);

}  // namespace quorvane
