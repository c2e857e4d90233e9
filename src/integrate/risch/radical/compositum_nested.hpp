#pragma once
// The exponential-case term whose c̃ holds one nested square root
// y = √(a + √b), a, b ∈ Q[x], b of degree at least 1 and no square, besides
// √b itself: K = Q(x)(y), y⁴ − 2a·y² + (a² − b) = 0, √b = y² − a. The
// equation is solved in K as a whole (risch/radical/compositum_exp.hpp); where
// b or a² − b is a square the polynomial may split, and a failed search is
// only undecided.
#include <expected>
#include <optional>
#include <vector>

#include "integrate/risch/radical/exp_case.hpp"

namespace quorvane {

// The step "risch_exp_nested_radical_poly", NonElementary on a proof,
// NotImplemented when undecided; none (declined) for another shape.
std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_nested_radical(const ExpRadicalTerm& t,
                                                                                    ExprPool& pool,
                                                                                    std::vector<RewriteStep>& steps);

}  // namespace quorvane
