/*
 * Removes one step function at a time from a limit problem and hands what remains back to
 * limit_core. A depth-first search picks the step, a nested limit of its argument fixes the
 * constant it equals near the point, and that constant is substituted before the limit is taken
 * again. If no constant is found, a product with floor or ceil as a factor gets a second try by
 * comparison with its argument. Each nested problem carries depth + 1, and cases not settled come
 * back as declined.
 */
#include "calculus/limit_steps.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "calculus/coef.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

bool is_step_head(Head h) { return h == Head::floor || h == Head::ceil || h == Head::sign || h == Head::heaviside; }

struct StepSearch {
  absl::flat_hash_set<ExprId> seen;
  absl::flat_hash_map<ExprId, bool> free_of_var;  // one memo for every node's question
};

// The first step function of the variable inside e (depth first), if any;
// shared subexpressions are visited once, and polled: the walk reads a
// caller-sized input.
std::optional<ExprId> find_step(const ExprPool& pool, ExprId e, ExprId var, StepSearch& search, unsigned depth = 0) {
  // Past depth 512 a step goes unfound, which the caller treats like an expression without one.
  if (depth > 512 || !search.seen.insert(e).second) return std::nullopt;
  budget_poll();
  if (is_free_of_rec(e, var, pool, search.free_of_var)) return std::nullopt;
  const ExprData& d = pool.node(e);
  // The test comes before the descent, so for floor(sign(x)) the outer floor is returned.
  if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && is_step_head(pool.head(e))) return e;
  std::optional<ExprId> out;
  auto visit = [&](const std::vector<ExprId>& kids) {
    for (ExprId c : kids)
      if (!out) out = find_step(pool, c, var, search, depth + 1);
  };
  if (auto* a = std::get_if<node::Add>(&d)) visit(a->children);
  else if (auto* m = std::get_if<node::Mul>(&d)) visit(m->children);
  else if (auto* f = std::get_if<node::Func>(&d)) visit(f->args);
  else if (auto* p = std::get_if<node::Pow>(&d)) visit({p->base, p->exp});
  return out;
}

// An irrational limit such as pi also gives nullopt, so floor(u) with u tending to pi gets no
// constant.
std::optional<mpq_class> rational_limit(const LimitOutcome& o, ExprPool& pool) {
  if (!o.is_value()) return std::nullopt;
  return number_value(pool, simplify(o.value, pool).value);
}

// The constant value of step(u) next to the point, when u tends to a number.
std::optional<ExprId> step_value(Head head, ExprId u, const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto l = rational_limit(limit_core(p.with(u, p.depth + 1), ctx), pool);
  if (!l) return std::nullopt;
  const bool integer = l->get_den() == 1;
  const bool on_step = head == Head::floor || head == Head::ceil ? integer : sgn(*l) == 0;
  if (!on_step) {
    if (head == Head::floor || head == Head::ceil) {
      mpz_class r;
      // fdiv rounds down and cdiv up, also below zero: for -3/2 floor gives -2 and ceil gives -1.
      if (head == Head::floor) mpz_fdiv_q(r.get_mpz_t(), l->get_num_mpz_t(), l->get_den_mpz_t());
      else mpz_cdiv_q(r.get_mpz_t(), l->get_num_mpz_t(), l->get_den_mpz_t());
      return pool.integer(BigInt{r});
    }
    const int s = sgn(*l);
    return pool.integer_i32(head == Head::sign ? s : s > 0 ? 1 : 0);
  }
  // On the step: 1/(u - l) tends to +infinity from above, -infinity from below.
  const ExprId gap = pool.add({u, pool.mul({pool.integer_i32(-1), pool.from_rational(*l)})});
  const LimitOutcome side = limit_core(p.with(pool.pow(gap, pool.integer_i32(-1)), p.depth + 1), ctx);
  // Without an infinite limit of the reciprocal the side of approach is unknown, so no value is
  // picked.
  if (!side.is_value() || !is_infinite_value(pool, side.value)) return std::nullopt;
  const bool above = is_pos_infinity(pool, side.value);
  const mpz_class n = l->get_num();
  // With u tending to 2, floor is 2 from above and 1 from below, while ceil is 3 and 2.
  if (head == Head::floor) return pool.integer(BigInt{above ? n : n - 1});
  if (head == Head::ceil) return pool.integer(BigInt{above ? n + 1 : n});
  if (head == Head::sign) return pool.integer_i32(above ? 1 : -1);
  return pool.integer_i32(above ? 1 : 0);
}

}  // namespace

LimitOutcome step_function_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  StepSearch search;
  const std::optional<ExprId> step = find_step(pool, p.expr, p.var, search);
  if (!step) return LimitOutcome::declined();
  const auto& f = std::get<node::Func>(pool.node(*step));
  // Head and argument are copied out here because step_value makes nodes, which may move the
  // pool's storage and leave f dangling.
  const Head head = pool.head(*step);
  const ExprId u = f.args[0];
  if (auto v = step_value(head, u, p, ctx)) {
    SubsMap m;
    m.insert_or_assign(*step, *v);
    const ExprId g = simplify(subs_polled(p.expr, m, pool), pool).value;
    const LimitOutcome o = limit_core(p.with(g, p.depth + 1), ctx);
    // An exceeded depth is passed on as a failure, so the caller can tell it from a method that
    // does not apply.
    return o.is_value() || (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded)
               ? o
               : LimitOutcome::declined();
  }
  // c floor(u): within |c| of c u.
  auto* m = std::get_if<node::Mul>(&pool.node(p.expr));
  if (!m || (head != Head::floor && head != Head::ceil)) return LimitOutcome::declined();
  std::vector<ExprId> rest;
  for (ExprId k : m->children)
    if (k != *step) rest.push_back(k);
  // The step must be exactly one direct factor: floor(x)^2 removes nothing from the list, and a
  // repeated factor would remove more than one.
  if (rest.size() + 1 != m->children.size() || rest.empty()) return LimitOutcome::declined();
  const ExprId c = rest.size() == 1 ? rest[0] : pool.mul(rest);
  const auto lc = rational_limit(limit_core(p.with(c, p.depth + 1), ctx), pool);
  // The error c (floor(u) - u) vanishes only if c tends to 0; x floor(1/x) at 0 thus takes the
  // limit 1 of x (1/x).
  if (!lc || sgn(*lc) != 0) return LimitOutcome::declined();
  const LimitOutcome o = limit_core(p.with(simplify(pool.mul({c, u}), pool).value, p.depth + 1), ctx);
  return o.is_value() && !is_infinite_value(pool, o.value) ? o : LimitOutcome::declined();
}

}  // namespace quorvane
