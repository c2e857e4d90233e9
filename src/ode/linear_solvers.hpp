#pragma once
// Linear equations of order two and more: constant rational coefficients of
// any order, and at order two the Euler–Cauchy form and reduction of order
// from a trial solution.
#include "ode/linear_ode.hpp"

namespace quorvane::ode {

using Solutions = std::vector<DsolveSolution>;

DsolveResult<Solutions> solve_constant_coefficient(const DsolveProblem& problem, const LinearForm& form,
                                                   ConstantNamer& namer, ExprPool& pool);
DsolveResult<Solutions> solve_higher_order(const DsolveProblem& problem, ConstantNamer& namer, ExprPool& pool);
DsolveResult<Solutions> solve_second_order(const DsolveProblem& problem, ConstantNamer& namer, ExprPool& pool);

}  // namespace quorvane::ode
