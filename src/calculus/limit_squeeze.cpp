#include "calculus/limit_squeeze.hpp"

#include "calculus/at_infinity.hpp"
#include "calculus/coef.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// f(u) with f bounded on the real line and u real, or a positive integer power of one.
bool is_bounded_factor(ExprPool& pool, ExprId e) {
  if (auto* p = std::get_if<node::Pow>(&pool.node(e))) {
    auto k = number_value(pool, p->exp);
    return k && k->get_den() == 1 && sgn(*k) > 0 && is_bounded_factor(pool, p->base);
  }
  auto* f = std::get_if<node::Func>(&pool.node(e));
  if (!f || f->args.size() != 1) return false;
  const AtInfinityRow* row = at_infinity_row(f->name);
  return row && row->bounded && is_free_of(f->args[0], pool.imaginary_unit(), pool);
}

}  // namespace

LimitOutcome bounded_times_vanishing_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto* m = std::get_if<node::Mul>(&pool.node(p.expr));
  if (!m) return LimitOutcome::declined();
  std::vector<ExprId> rest;
  bool bounded = false;
  for (ExprId f : m->children) {
    if (!is_free_of(f, p.var, pool) && is_bounded_factor(pool, f)) bounded = true;
    else rest.push_back(f);
  }
  if (!bounded || rest.empty()) return LimitOutcome::declined();
  const ExprId r = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
  const LimitOutcome o = limit_core(p.with(r, p.depth + 1), ctx);
  if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
  if (!o.is_value()) return LimitOutcome::declined();
  const auto v = number_value(pool, o.value);
  return v && sgn(*v) == 0 ? LimitOutcome::of(pool.integer_i32(0)) : LimitOutcome::declined();
}

}  // namespace quorvane
