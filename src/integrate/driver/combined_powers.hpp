#pragma once
// A product with several powers of one base (exponents of any kind, √u read
// as u^(1/2)) or several exponentials (c^u with c free of x read as
// e^(u·log c)): merged into one power per base and one exponential,
// b^p·b^q = b^(p+q) and e^v·e^w = e^(v+w) by the principal power's
// definition, and the merged product integrated again. A power of a power
// or of an exponential alone is taken as one too ((e^v)ⁿ = e^(n·v)).
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome combined_powers_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
