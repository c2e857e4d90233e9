#pragma once
// Equivalent forms for the by-parts chain: the smallest form of v = ∫dv that
// the gate still accepts, and the forms of the new integrand v·du the nested
// integrator is offered (simplified, expanded, cancelled, like terms merged,
// roots merged, radicals normalised; a radical rewrite only after it agrees
// numerically with the simplified product).
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::by_parts {

// v_start (the simplified antiderivative of dv) or a strictly smaller form
// that the gate accepts as an antiderivative of dv.
ExprId choose_antiderivative_form(ExprId v_start, ExprId dv, ExprId x, ExprPool& pool);

// The forms of the unsimplified product w = v·du in order, without repeats;
// the first is simplify(w).
std::vector<ExprId> integrand_forms(ExprId w, ExprId x, ExprPool& pool);

// The radical rewrites of w1 that agree with it numerically (none equal to w1).
std::vector<ExprId> normalize_radicals(ExprId w1, ExprId x, ExprPool& pool);

// Whether t and reference agree at the fixed sample points where both are
// finite, at least one such point existing.
bool agrees_numerically(ExprId t, ExprId reference, ExprId x, const ExprPool& pool);

}  // namespace quorvane::by_parts
