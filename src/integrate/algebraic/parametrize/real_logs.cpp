#include "integrate/algebraic/parametrize/real_logs.hpp"

#include <cmath>
#include <vector>

#include "budget/budget.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

ExprId real_logarithms(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool) {
  std::vector<ExprId> logs;
  walk_dag(F, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (pool.head(e) == Head::log && std::get<node::Func>(d).args.size() == 1 &&
        !is_free_of(std::get<node::Func>(d).args[0], x, pool))
      logs.push_back(e);
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (logs.empty()) return F;
  // Signs of each argument over every parameter assignment and sample point.
  // The arguments share most of their nodes: at each point they are read
  // with one memo, and an argument seen with both signs is not read again.
  std::vector<bool> negative(logs.size(), false), positive(logs.size(), false);
  std::size_t open = logs.size();
  F64Memo memo;
  for (const SubsMap& values : parameter_assignments({F, f, R}, x, pool)) {
    if (open == 0) break;
    const auto at = [&](ExprId e) { return values.empty() ? e : subs(e, values, pool); };
    std::vector<ExprId> arguments;
    for (ExprId l : logs) arguments.push_back(at(std::get<node::Func>(pool.node(l)).args[0]));
    // The values free of x (with x unbound only they have one), read once.
    F64Memo constants;
    for (ExprId u : arguments) eval_f64_node(u, F64Bindings{}, pool, constants);
    for (double p : admissible_grid_points(at(f), at(R), x, pool)) {
      if (open == 0) break;
      budget_poll();
      memo = constants;
      const F64Bindings here{{x, p}};
      for (std::size_t i = 0; i < logs.size(); ++i) {
        if (negative[i] && positive[i]) continue;
        const auto v = eval_f64_node(arguments[i], here, pool, memo);
        if (!v || !std::isfinite(*v)) continue;
        (*v < 0 ? negative[i] : positive[i]) = true;
        if (negative[i] && positive[i]) --open;
      }
    }
  }
  SubsMap real;
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (!negative[i]) continue;
    const ExprId u = std::get<node::Func>(pool.node(logs[i])).args[0];
    if (!positive[i]) {
      real.emplace(logs[i], pool.func("log", {pool.mul({pool.integer_i32(-1), u})}));
    } else {
      const ExprId squared = pool.func("log", {pool.pow(u, pool.integer_i32(2))});
      real.emplace(logs[i], pool.mul({pool.rational_i32(1, 2), squared}));
    }
  }
  return real.empty() ? F : subs(F, real, pool);
}

}  // namespace quorvane
