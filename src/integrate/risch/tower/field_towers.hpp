#pragma once
// The towers the integrator reads into differential fields and decides there:
// one generator over Q(x) with Hermite reduction and the residues (θ in a
// denominator included), an exponential over one logarithm, two levels whose
// upper generator is certified transcendental, and one exponential over the
// number field of the integrand's integer radicals. The answer's step is
// appended to the caller's list.
#include <vector>

#include "integrate/risch/tower/log_case.hpp"

namespace quorvane {

// NotImplemented (the first engine's reason) when no engine reads f.
// `tower_steps` counts the arithmetic of towers of any height against the
// step limit (elementary_tower).
CaseResult integrate_field_tower(ExprId f, ExprId x, ExprPool& pool, std::vector<RewriteStep>& steps,
                                 uint64_t& tower_steps);

}  // namespace quorvane
