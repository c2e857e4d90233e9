/*
 * Replaces logarithms in F by forms that are real where their arguments are negative. The sign of
 * each argument is sampled at the admissible grid points of f and R, and the replacements are
 * collected first and substituted in one pass.
 */
#include "integrate/algebraic/parametrize_real_logs.hpp"

#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/parametrize_certify.hpp"
#include "integrate/driver/dag_walk.hpp"
#include "integrate/gate/residual_certificate.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

ExprId real_logarithms(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  for (ExprId e : {F, f, R}) collect_symbols(e, pool, symbols);
  symbols.erase(x);
  // Evaluation below binds x alone, so with another symbol present F is returned as it is.
  if (!symbols.empty()) return F;
  std::vector<ExprId> logs;
  walk_dag(F, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (pool.head(e) == Head::log && std::get<node::Func>(d).args.size() == 1 &&
        !is_free_of(std::get<node::Func>(d).args[0], x, pool))
      logs.push_back(e);
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (logs.empty()) return F;
  const std::vector<double> points = admissible_grid_points(f, R, x, pool);
  SubsMap real;
  for (ExprId call : logs) {
    const ExprId u = std::get<node::Func>(pool.node(call)).args[0];
    bool negative = false, positive = false;
    for (double p : points) {
      budget_poll();
      const auto v = eval_f64_with_registry(u, x, pool, p);
      // Points without a finite value do not count towards either sign; an exact zero counts as
      // positive.
      if (!v || !std::isfinite(*v)) continue;
      (*v < 0 ? negative : positive) = true;
    }
    // With no negative sample, including no usable point at all, the logarithm stays unchanged.
    if (!negative) continue;
    if (!positive) {
      real.emplace(call, pool.func("log", {pool.mul({pool.integer_i32(-1), u})}));
    } else {
      const ExprId squared = pool.func("log", {pool.pow(u, pool.integer_i32(2))});
      real.emplace(call, pool.mul({pool.rational_i32(1, 2), squared}));
    }
  }
  return real.empty() ? F : subs(F, real, pool);
}

}  // namespace quorvane
