#include "ode/dsolve.hpp"

#include "ode/first_order.hpp"
#include "ode/linear_solvers.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::ode {

DsolveResult<std::vector<DsolveSolution>> dsolve(const DsolveProblem& problem, ExprPool& pool) {
  // Every class expands the equation and what it derives from it (products,
  // substitutions of candidates, the check of each solution), so its size is
  // read from the graph first, each shared node once: twelve levels of
  // m -> m(m + 1) in a handful of nodes took ten seconds to decline, sixty
  // levels ran on.
  std::vector<ExprId> unknowns{problem.x, problem.y};
  unknowns.insert(unknowns.end(), problem.derivs.begin(), problem.derivs.end());
  require_expandable(pool, problem.equation, unknowns, kMaxSearchExpansionBits);
  ConstantNamer namer;
  collect_symbol_names(pool, problem.equation, namer.names);
  for (ExprId s : problem.derivs) collect_symbol_names(pool, s, namer.names);
  collect_symbol_names(pool, problem.x, namer.names);
  collect_symbol_names(pool, problem.y, namer.names);
  const size_t n = problem.derivs.size();
  if (n == 0) return std::unexpected(DsolveError::unsupported("order 0 ODE"));
  if (n > kMaxOdeOrder) return std::unexpected(DsolveError::unsupported("order beyond " + std::to_string(kMaxOdeOrder)));
  if (n == 1) return dsolve_first_order(problem, namer, pool);
  if (n == 2) return solve_second_order(problem, namer, pool);
  return solve_higher_order(problem, namer, pool);
}

}  // namespace quorvane::ode
