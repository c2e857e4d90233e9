#pragma once
// The substitution check every candidate passes before a strategy returns it:
// the residual of the equation at the candidate must simplify to 0, or else
// be enclosed near 0 by ball arithmetic at rational abscissae on both sides
// of 0 and of every real zero of a polynomial factor where the candidate may
// be singular, under fixed constant values (the record then says the check
// was numeric and where). Points where the residual has no real value are
// passed over, but every stretch between those zeros where it (or a family
// written with |u|) has one must hold an agreeing sample. A candidate with
// |u|, u a polynomial, is checked on each side of its zeros with |u| = ±u
// there.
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
