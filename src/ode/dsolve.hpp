#pragma once
// The entry point of the scalar ODE solver: the order is the number of
// derivative symbols; each order goes to its family of strategies, and every
// solution returned has passed the substitution check.
#include "ode/dsolve_types.hpp"

namespace quorvane::ode {

DsolveResult<std::vector<DsolveSolution>> dsolve(const DsolveProblem& problem, ExprPool& pool);

}  // namespace quorvane::ode
