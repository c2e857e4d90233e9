/*
 * Integrates f = A·exp(g) by reducing the integral to a differential equation over one algebraic
 * field. The single exp(g) is found and divided out of f, the radicals of g and A must then agree
 * on one (n, P), and both are rewritten as coefficient lists in y before the solver gets them. A
 * solution is turned back into an expression, multiplied by exp(g) and checked numerically. Input
 * of another shape is declined, whereas an unsolvable or undecided equation is returned as an
 * error.
 */
#include "integrate/risch/radical/exp_algebraic.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/rde/algebraic.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "integrate/risch/radical/root.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// g must depend on x and hold no tower generator; collect_radicals then has to succeed on it as
// well.
bool is_algebraic_exp_argument(ExprId g, ExprId x, const ExprPool& pool) {
  if (is_free_of(g, x, pool) || !collect_tower_generators(g, x, pool).empty()) return false;
  return collect_radicals(g, x, pool).has_value();
}

// The distinct calls exp(g) with an algebraic g, through sums, products and
// both sides of powers; other calls are not entered.
void collect_algebraic_exps(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out,
                            absl::flat_hash_set<ExprId>& seen) {
  // Marking nodes by id visits a shared subterm once, so the caller's exps.size() counts distinct
  // calls: x·exp(√x) + exp(√x) yields one entry.
  if (!seen.insert(e).second) return;
  budget_poll();
  const ExprData& d = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&d)) {
    for (ExprId c : s->children) collect_algebraic_exps(c, x, pool, out, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) collect_algebraic_exps(c, x, pool, out, seen);
  } else if (const auto* w = std::get_if<node::Pow>(&d)) {
    collect_algebraic_exps(w->base, x, pool, out, seen);
    collect_algebraic_exps(w->exp, x, pool, out, seen);
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    if (pool.head(e) == Head::exp && f->args.size() == 1 && is_algebraic_exp_argument(f->args[0], x, pool))
      out.push_back(e);
  }
}

// A = f·exp(g)^(−1), operand by operand for a sum.
ExprId coefficient_of(ExprId f, ExprId E, ExprPool& pool) {
  const ExprId R = pool.pow(E, pool.integer_i32(-1));
  const auto* sum = std::get_if<node::Add>(&pool.node(f));
  if (!sum) return simplify(pool.mul({f, R}), pool).value;
  std::vector<ExprId> parts;
  // The operand list is copied first, so the loop does not depend on the pool's storage staying in
  // place while mul and simplify create nodes.
  for (ExprId t : std::vector<ExprId>(sum->children)) parts.push_back(simplify(pool.mul({t, R}), pool).value);
  return simplify(pool.add(std::move(parts)), pool).value;
}

std::string slot(ExprId f, const ExprPool& pool) { return "∫ " + message_text(pool, f) + " dx"; }

}  // namespace

StrategyOutcome risch_exp_of_algebraic(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (!check_depth(pool, f)) return Declined{};
  std::vector<ExprId> exps;
  absl::flat_hash_set<ExprId> seen;
  collect_algebraic_exps(f, x, pool, exps, seen);
  if (exps.size() != 1) return Declined{};
  const ExprId E = exps[0];
  const ExprId g = std::get<node::Func>(pool.node(E)).args[0];
  const ExprId A = coefficient_of(f, E, pool);
  // A must be free of E for f = A·E to be the whole dependence on the exponential. For f = E² the
  // quotient is still E, and such input ends here.
  if (contains_subexpr(A, E, pool)) return Declined{};

  // The radical of g, and every occurrence of it in g and A.
  std::vector<RadicalPair> occurrences;
  collect_radical_pairs(g, x, pool, occurrences);
  collect_radical_pairs(A, x, pool, occurrences);
  for (const RadicalPair& r : occurrences)
    if (!same_radical(r, occurrences.front())) return Declined{};
  const uint64_t n = occurrences.front().n;
  const QPoly& P = occurrences.front().p;
  if (n > kMaxRootIndex || !radical_absolutely_irreducible(n, P)) return Declined{};
  const auto root = radical_root(occurrences, pool);
  if (!root) return Declined{};
  const auto K = AlgField::radical(n, P);
  if (!K) return Declined{};
  const auto G = alg_element_from_expr(g, int64_t(n), P, *K, x, pool);
  const auto A_K = alg_element_from_expr(A, int64_t(n), P, *K, x, pool);
  if (!G || !A_K) return Declined{};

  // (v·E)' = (v' + g'·v)·E, so matching f = A·E leaves v' + g'·v = A. For f = exp(√x), y = √x
  // gives g' = y/(2x) and A = 1; v = 2y − 2 solves it, since v' = y/x and g'·v = 1 − y/x.
  const AlgRdeOutcome r = solve_alg_rde(*K, K->derivative(*G), *A_K, false);
  if (std::holds_alternative<RdeNoSolution>(r))
    return IntegrationError::non_elementary(
        slot(f, pool) +
        ": the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) has no rational solution, so no antiderivative of "
        "the form v·exp(β) exists");
  if (const auto* u = std::get_if<RdeUndecided>(&r))
    return IntegrationError::not_implemented(slot(f, pool) +
                                             ": the Risch differential equation D(v)+D(β)·v=R over ℚ(x)(α) could not "
                                             "be decided: " +
                                             std::string(alg_rde_error_text(u->reason)));
  const AlgElem& v = std::get<AlgRdeSolved>(r).y;
  std::vector<ExprId> terms;
  for (size_t j = 0; j < v.size(); ++j) {
    if (v[j].is_zero()) continue;
    const ExprId c = qfrac_to_expr(v[j].num, v[j].den, x, pool);
    if (j == 0) {
      terms.push_back(c);
    } else {
      const ExprId yj = root->power(j, pool);
      terms.push_back(pool.mul({c, yj}));
    }
  }
  const ExprId V = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId F = simplify(pool.mul({V, E}), pool).value;
  // The last gate on a solved equation: if F' does not match f numerically, the result is dropped
  // and f is declined.
  if (!numeric_derivative_check(F, f, x, pool)) return Declined{};
  return DerivedExpr{{RewriteStep{"risch_exp_of_algebraic", f, F, {}}}, F};
}

}  // namespace quorvane
