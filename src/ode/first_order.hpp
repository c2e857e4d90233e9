#pragma once
// First-order equations F(x, y, y') = 0: the Clairaut test on F, then the
// explicit form y' = f(x, y) and the classes separable, linear, Bernoulli,
// exact, homogeneous and Riccati, in that order; the first verified
// candidate is the answer.
#include <optional>
#include <utility>

#include "ode/common.hpp"

namespace quorvane::ode {

DsolveResult<std::vector<DsolveSolution>> dsolve_first_order(const DsolveProblem& problem, ConstantNamer& namer,
                                                             ExprPool& pool);

// Shared steps of the classes.
std::optional<ExprId> solve_for_symbol(ExprId g, ExprId s, ExprId n, ExprPool& pool);
std::optional<ExprId> solve_quadratic_in(ExprId p, ExprId s, ExprId n, ExprPool& pool);
std::optional<std::pair<ExprId, int64_t>> split_monomial(ExprId term, ExprId s, ExprPool& pool);

}  // namespace quorvane::ode
