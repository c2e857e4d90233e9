#pragma once
// Asymptotic expansion at +infinity: the leading terms of f(x) as x -> +inf,
// most significant first, read off the Laurent–Puiseux expansion of f(1/t)
// at t = 0 (log t standing for -log x), with exponential factors carried
// along, and kept only as far as a numeric o()-gate confirms them.
#include <expected>
#include <vector>

#include "calculus/asymptotic_common.hpp"

namespace quorvane {

std::expected<std::vector<ExprId>, AsymptoticError> asymptotic_expand(ExprId f, ExprId var, uint64_t n_terms,
                                                                      ExprPool& pool);
// The accepted prefix of terms: each approaches f at x = 100, 10^4, 10^6 and
// is smaller than the one before.
std::vector<ExprId> asymptotic_gate(ExprId f, ExprId var, const std::vector<ExprId>& terms, ExprPool& pool);

}  // namespace quorvane
