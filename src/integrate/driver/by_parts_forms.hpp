#pragma once
// Equivalent forms for the by-parts chain: the smallest form of v = ∫dv that
// the gate still accepts, and the forms of the new integrand v·du the nested
// integrator is offered (simplified, expanded, cancelled, like terms merged,
// roots merged, radicals normalised; a radical rewrite only after it agrees
// numerically with the simplified product).
#include <vector>

#include "integrate/expr/radical_rewrite.hpp"
#include "kernel/pool.hpp"

namespace quorvane::by_parts {

// v_start (the simplified antiderivative of dv) or a strictly smaller form
// that the gate accepts as an antiderivative of dv.
ExprId choose_antiderivative_form(ExprId v_start, ExprId dv, ExprId x, ExprPool& pool);

// The forms of the unsimplified product w = v·du in order, without repeats;
// the first is simplify(w). Those from `proven` on join roots where the join
// was not shown to hold on the whole line (√x·√(x + 1) is −√(x² + x) for
// x < −1): tried last, and an answer reached through one holds only once
// checked on the other branch (`joins`).
struct IntegrandForms {
  std::vector<ExprId> forms;
  std::size_t proven = 0;
  UnprovenJoin joins;
};
IntegrandForms integrand_forms(ExprId w, ExprId x, ExprPool& pool);

// The radical rewrites of w1 that agree with it numerically (none equal to w1).
// Given `unproven`, roots are joined where the join is not shown to hold too
// (noted there), and only when w1 has such a pair: the agreement is then read
// where w1 is real, the other branch left to the check of the answer.
std::vector<ExprId> normalize_radicals(ExprId w1, ExprId x, ExprPool& pool, UnprovenJoin* unproven = nullptr);

// Whether t and reference agree at the fixed sample points where both are
// finite, at least one such point existing.
bool agrees_numerically(ExprId t, ExprId reference, ExprId x, const ExprPool& pool);

}  // namespace quorvane::by_parts
