/*
 * Solves linear equations with rational constant coefficients: the roots of the characteristic
 * polynomial give a basis, each basis function gets its own constant, and a nonzero right-hand
 * side adds a particular solution. The higher-order entry extracts the linear form, turns away
 * coefficients that depend on x and hands the rest to the same solver. The sum is checked against
 * the equation before it is returned.
 */
#include "budget/budget.hpp"
#include "ode/linear_solvers.hpp"
#include "ode/particular.hpp"
#include "ode/real_powers.hpp"
#include "ode/verify.hpp"

namespace quorvane::ode {

DsolveResult<Solutions> solve_constant_coefficient(const DsolveProblem& problem, const LinearForm& form,
                                                   ConstantNamer& namer, ExprPool& pool) {
  auto c = rational_coefficients(form.a, pool);
  if (!c) return std::unexpected(c.error());
  while (!c->empty() && c->back() == 0) c->pop_back();
  // Dropping trailing zeros removes absent top orders: {4, 0, 0} shrinks to {4}, an equation in y
  // alone, which has no characteristic root.
  if (c->size() < 2) return std::unexpected(DsolveError::unsupported("equation has no derivative of y"));
  auto roots = characteristic_roots(*c, pool);
  if (!roots) return std::unexpected(roots.error());
  const auto basis = homogeneous_basis(*roots, problem.x, pool);
  std::vector<ExprId> constants, terms;
  for (ExprId b : basis) {
    constants.push_back(fresh_constant(namer, pool));
    terms.push_back(pool.mul({constants.back(), b}));
  }
  ExprId y = dsolve_add(terms, pool);
  if (!dsolve_is_zero(form.rhs, pool)) {
    std::optional<ExprId> yp = undetermined_coefficients(*c, form.rhs, problem.x, pool);
    if (!yp) {
      // Variation of parameters gets the right-hand side for leading coefficient 1, hence the
      // division: 2·y'' + y = r passes r/2.
      auto vp = variation_of_parameters(basis, dsolve_div(form.rhs, pool.from_rational(c->back()), pool), problem.x,
                                        pool);
      if (!vp) return std::unexpected(vp.error());
      yp = *vp;
    }
    if (!yp)
      return std::unexpected(
          DsolveError::unsupported("could not find a particular solution (RHS not handled / integral did not close)"));
    y = dsolve_add({y, *yp}, pool);
  }
  auto v = verified_on_every_side(problem, y, constants, pool);
  if (!v) return std::unexpected(v.error());
  return Solutions{DsolveSolution{v->y, std::move(constants), "constant_coefficient", std::move(v->verification)}};
}

DsolveResult<Solutions> solve_higher_order(const DsolveProblem& problem, ConstantNamer& namer, ExprPool& pool) {
  auto form = linear_ode_form(problem, pool);
  if (!form) return std::unexpected(form.error());
  for (ExprId a : form->a)
    if (depends_on(a, problem.x, pool))
      return std::unexpected(DsolveError::unsupported("higher-order non-constant-coefficient equations are not supported"));
  return solve_constant_coefficient(problem, *form, namer, pool);
}

}  // namespace quorvane::ode
