/*
 * Makes equal subterms of an answer share one form so that the simplifier can combine them. One
 * walk collects the call arguments and power bases that depend on x, expansion sorts them into
 * groups of equals, and one substitution replaces each longer member by the shortest of its group.
 * The expanded form serves only as a grouping key and is not itself written into the answer.
 */
#include "integrate/driver/one_spelling.hpp"

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/expr/inspection.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Past this many distinct arguments the answer is left as it is: each one is
// expanded once.
constexpr std::size_t kMaxArguments = 64;
constexpr uint64_t kMaxArgumentSize = 64;
constexpr long kMaxExpandedPower = 8;

// Expanding is cheap for it: a small tree without large powers of sums.
bool small_to_expand(ExprId a, const ExprPool& pool) {
  if (expr_tree_size(a, pool) > kMaxArgumentSize) return false;
  // The walk ends early at a sum raised to an integer power beyond ±8, and the negation turns that
  // into a refusal: (x + 1)^8 passes, (x + 1)^9 does not.
  return !walk_dag(a, pool, [&](ExprId, const ExprData& d, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && std::holds_alternative<node::Add>(pool.node(w->base)) &&
          (k->value.inner > kMaxExpandedPower || k->value.inner < -kMaxExpandedPower))
        return true;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace

DerivedExpr one_spelling(ExprId F, ExprId x, ExprPool& pool) {
  std::vector<ExprId> arguments;
  absl::flat_hash_set<ExprId> seen;
  walk_dag(F, pool, [&](ExprId, const ExprData& d, auto enter) {
    auto note = [&](ExprId a) {
      // Inserting into the set before measuring means an argument that is too large is measured
      // once, however often it occurs.
      if (a != x && !is_free_of(a, x, pool) && seen.insert(a).second && small_to_expand(a, pool))
        arguments.push_back(a);
    };
    if (const auto* c = std::get_if<node::Func>(&d)) {
      for (ExprId a : c->args) note(a);
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      note(w->base);
    }
    for_each_child(d, Children::Operands, enter);
    return arguments.size() > kMaxArguments;
  });
  // A single argument has nothing to match. The walk stops once the limit is passed, so the list
  // may be incomplete then and is not used.
  if (arguments.size() < 2 || arguments.size() > kMaxArguments) return DerivedExpr{{}, F};
  // Arguments grouped by their expanded form; the shortest spelling of a group stands for all.
  absl::flat_hash_map<ExprId, std::vector<ExprId>> groups;
  for (ExprId a : arguments) {
    budget_poll();
    groups[simplify_expanded(a, pool).value].push_back(a);
  }
  SubsMap map;
  for (auto& [expanded, members] : groups) {
    if (members.size() < 2) continue;
    // The comparison is strict, so among equally short spellings the first one collected stays.
    ExprId best = members[0];
    for (ExprId m : members)
      if (expr_tree_size(m, pool) < expr_tree_size(best, pool)) best = m;
    for (ExprId m : members)
      if (m != best) map.emplace(m, best);
  }
  if (map.empty()) return DerivedExpr{{}, F};
  const ExprId respelled = subs(F, map, pool);
  DerivedExpr s = simplify(respelled, pool);
  // The substitution is logged as its own step, ahead of the simplifier's steps, so the chain runs
  // from F through the respelled form to the result.
  std::vector<RewriteStep> steps{RewriteStep{"one_spelling", F, respelled, {}}};
  extend_steps(steps, std::move(s.steps));
  return DerivedExpr{std::move(steps), s.value};
}

}  // namespace quorvane
