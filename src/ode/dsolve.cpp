#include "ode/dsolve.hpp"

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "ode/first_order.hpp"
#include "ode/linear_solvers.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::ode {

namespace {

bool is_number(ExprId e, const ExprPool& pool) {
  return pool.kind(e) == NodeKind::Integer || pool.kind(e) == NodeKind::Rational;
}

// a·x + b with numbers a and b.
bool is_linear_in(ExprId e, ExprId x, const ExprPool& pool) {
  const auto term = [&](ExprId t) {
    if (t == x || is_number(t, pool)) return true;
    const auto* m = std::get_if<node::Mul>(&pool.node(t));
    return m && m->children.size() == 2 && ((m->children[0] == x && is_number(m->children[1], pool)) ||
                                            (m->children[1] == x && is_number(m->children[0], pool)));
  };
  if (const auto* a = std::get_if<node::Add>(&pool.node(e))) return std::ranges::all_of(a->children, term);
  return term(e);
}

// e with every product and integer power of one base linear in x replaced by
// a symbol standing for that base's powers: such a factor is differentiated
// and integrated as a power, never multiplied out ((x + 1)^(2^60) written as
// sixty squarings solves at once), so the size check reads it as one factor.
// Shared nodes are rebuilt once.
class LinearPowers {
 public:
  LinearPowers(ExprId x, ExprPool& pool) : x_(x), pool_(pool) {}

  ExprId opaque(ExprId e, int depth = 0) {
    if (depth > 4000) return e;
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    ChildList kids, mapped;
    for_each_child(pool_.node(e), Children::All, [&](ExprId c) { kids.push_back(c); });
    for (ExprId c : kids) mapped.push_back(opaque(c, depth + 1));
    ExprId out = std::ranges::equal(kids, mapped) ? e : with_children(pool_, e, mapped);
    if (auto base = single_base(e, mapped)) out = standing_for(*base);
    memo_.emplace(e, out);
    return out;
  }

 private:
  // The linear base a factor is a power of: the base itself, or the symbol
  // standing for its powers.
  std::optional<ExprId> base_of(ExprId f) const {
    if (auto it = base_of_symbol_.find(f); it != base_of_symbol_.end()) return it->second;
    if (is_linear_in(f, x_, pool_) && f != x_ && !is_number(f, pool_)) return f;
    if (f == x_) return f;
    return std::nullopt;
  }

  std::optional<ExprId> single_base(ExprId e, const ChildList& mapped) const {
    if (const auto* p = std::get_if<node::Pow>(&pool_.node(e)); p && pool_.kind(p->exp) == NodeKind::Integer)
      return base_of(mapped[0]);
    if (kind_of(pool_.node(e)) != NodeKind::Mul || mapped.empty()) return std::nullopt;
    const std::optional<ExprId> first = base_of(mapped[0]);
    for (ExprId f : mapped)
      if (!first || base_of(f) != first) return std::nullopt;
    return first;
  }

  ExprId standing_for(ExprId base) {
    auto [it, fresh] = symbol_of_base_.try_emplace(base, ExprId{});
    if (fresh) {
      it->second = pool_.symbol("$linear_power_" + std::to_string(symbol_of_base_.size()) + "$", Domain::Complex);
      base_of_symbol_.emplace(it->second, base);
    }
    return it->second;
  }

  ExprId x_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, ExprId> memo_, symbol_of_base_, base_of_symbol_;
};

}  // namespace

DsolveResult<std::vector<DsolveSolution>> dsolve(const DsolveProblem& problem, ExprPool& pool) {
  // Every class expands the equation and what it derives from it (products,
  // substitutions of candidates, the check of each solution), so its size is
  // read from the graph first, each shared node once: twelve levels of
  // m -> m(m + 1) in a handful of nodes took ten seconds to decline, sixty
  // levels ran on.
  std::vector<ExprId> unknowns{problem.x, problem.y};
  unknowns.insert(unknowns.end(), problem.derivs.begin(), problem.derivs.end());
  LinearPowers powers(problem.x, pool);
  require_expandable(pool, powers.opaque(problem.equation), unknowns, kMaxSearchExpansionBits);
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
