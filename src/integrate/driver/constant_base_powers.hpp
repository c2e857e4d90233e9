#pragma once
// a^u for a positive constant a and u depending on x is exp(u·log a): the
// exponential tower the Risch stage decides (∫dx/(2^x + 1) in its
// exp(x·log 2) form). The driver rewrites the integrand so once, where it
// enters, and spells the answer's exp(u·log a) back as a^u.
#include "kernel/pool.hpp"

namespace quorvane {

ExprId constant_base_powers_as_exp(ExprId f, ExprId x, ExprPool& pool);
ExprId exp_of_constant_log_as_power(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
