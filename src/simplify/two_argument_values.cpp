/*
 * Replaces atan2, max and min calls inside a constant by forms without the call, wherever the
 * needed signs can be decided. A first walk looks for such a call; if there is one, the graph is
 * rebuilt from the leaves up, and each rebuilt call goes to decided_atan2 or decided_extremum. An
 * empty answer from either keeps the call in place.
 */
#include "simplify/two_argument_values.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

bool is_two_argument_call(ExprId e, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(e));
  if (!f || f->args.size() != 2) return false;
  const Head h = pool.head(e);
  return h == Head::atan2 || h == Head::max || h == Head::min;
}

bool real_constant(ExprId c, ExprPool& pool) {
  // An undecided realness counts as not real, since only an answer of true passes.
  return is_number_constant(c, pool) && is_free_of(c, pool.imaginary_unit(), pool) && constant_is_real(c, pool) == true;
}

ExprId minus(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId neg_b = pool.mul({pool.integer_i32(-1), b});
  return pool.add({a, neg_b});
}

std::optional<ExprId> decided_atan2(ExprId y, ExprId x, ExprPool& pool) {
  if (!real_constant(y, pool) || !real_constant(x, pool)) return std::nullopt;
  const std::optional<int> sx = decided_sign(x, pool);
  if (!sx) return std::nullopt;
  const ExprId pi = pi_symbol(pool);
  if (*sx == 0) {
    const std::optional<int> sy = decided_sign(y, pool);
    // The sign itself is the numerator, so atan2(-3, 0) becomes -1/2 · π.
    if (!sy || *sy == 0) return std::nullopt;  // atan2(0, 0) has no value
    return pool.mul({pool.rational_i32(*sy, 2), pi});
  }
  // x is known to be non-zero from here on, so the inverse exists.
  const ExprId inv_x = pool.pow(x, pool.integer_i32(-1));
  const ExprId ratio = pool.mul({y, inv_x});
  const ExprId at = pool.func("atan", {ratio});
  // Returning before y's sign is asked lets a positive x settle the call even when that sign is
  // undecided.
  if (*sx > 0) return at;
  const std::optional<int> sy = decided_sign(y, pool);
  if (!sy) return std::nullopt;
  // For atan2(-1, -1) the ratio is 1, and π/4 - π gives -3π/4.
  const ExprId turn = *sy >= 0 ? pi : pool.mul({pool.integer_i32(-1), pi});
  return pool.add({at, turn});
}

}  // namespace

std::optional<ExprId> decided_extremum(ExprId a, ExprId b, bool larger, ExprPool& pool) {
  if (a == b) return a;
  if (!real_constant(a, pool) || !real_constant(b, pool)) return std::nullopt;
  const std::optional<int> s = decided_sign(minus(a, b, pool), pool);
  if (!s) return std::nullopt;
  // For 2 and 5 the difference is negative: max compares false with true and picks b = 5, min
  // compares false with false and picks a = 2.
  return (*s >= 0) == larger ? a : b;
}

ExprId with_decided_two_argument_calls(ExprId e, ExprPool& pool) {
  const bool holds_one = walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    budget_poll();
    if (is_two_argument_call(id, pool)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (!holds_one) return e;
  // Bottom-up over the graph, each shared node once; an explicit stack keeps
  // deep constants off the C stack.
  absl::flat_hash_map<ExprId, ExprId> done;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  while (!stack.empty()) {
    budget_poll();
    const auto [id, expanded] = stack.back();
    // A node shared by several parents can be pushed more than once before it is finished; the
    // later copies are dropped here.
    if (done.contains(id)) {
      stack.pop_back();
      continue;
    }
    const ChildList kids = children(pool, id, Children::Operands);
    if (!expanded) {
      stack.back().second = true;
      for (ExprId k : kids) stack.push_back({k, false});
      continue;
    }
    stack.pop_back();
    ChildList now;
    // The children were pushed above their parent, so each has its entry in done by now.
    for (ExprId k : kids) now.push_back(done.at(k));
    ExprId out = now == kids ? id : with_children(pool, id, now, Children::Operands);
    // The rebuilt node is tested, not the original, so max(min(1, 2), 3) is decided as max(1, 3).
    if (is_two_argument_call(out, pool)) {
      const auto& args = std::get<node::Func>(pool.node(out)).args;
      const ExprId a = args[0], b = args[1];
      const Head h = pool.head(out);
      const std::optional<ExprId> v =
          h == Head::atan2 ? decided_atan2(a, b, pool) : decided_extremum(a, b, h == Head::max, pool);
      if (v) out = *v;
    }
    done.emplace(id, out);
  }
  return done.at(e);
}

}  // namespace quorvane
