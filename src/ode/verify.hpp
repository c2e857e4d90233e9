#pragma once
// The substitution check every candidate passes before a strategy returns it:
// the residual of the equation at the candidate must simplify to 0, or else
// be enclosed near 0 by ball arithmetic at fixed rational abscissae and
// constant values (the record then says the check was numeric and where).
#include <optional>

#include "eval/evaluate.hpp"
#include "ode/dsolve_types.hpp"

namespace quorvane::ode {

DsolveResult<Verification> verify_ode_candidate(const DsolveProblem& problem, ExprId candidate,
                                                const std::vector<ExprId>& constants, ExprPool& pool);

// The double value of e under the bindings (none when it cannot be evaluated);
// may be infinite or NaN.
std::optional<double> dsolve_eval_f64(ExprId e, const F64Bindings& env, const ExprPool& pool);

}  // namespace quorvane::ode
