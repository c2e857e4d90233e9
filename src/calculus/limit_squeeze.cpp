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
  std::vector<ExprId> bounded, rest;
  for (ExprId f : m->children)
    (!is_free_of(f, p.var, pool) && is_bounded_factor(pool, f) ? bounded : rest).push_back(f);
  if (bounded.empty()) return LimitOutcome::declined();
  // Every factor bounded (sin(1/x)·atan x): one of them may be the one that vanishes.
  const size_t tries = rest.empty() ? bounded.size() : 1;
  for (size_t i = 0; i < tries; ++i) {
    std::vector<ExprId> vanishing = rest;
    if (rest.empty()) vanishing.push_back(bounded[i]);
    const ExprId r = vanishing.size() == 1 ? vanishing[0] : pool.mul(std::move(vanishing));
    const LimitOutcome o = limit_core(p.with(r, p.depth + 1), ctx);
    if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
    if (!o.is_value()) continue;
    const auto v = number_value(pool, o.value);
    if (v && sgn(*v) == 0) return LimitOutcome::of(pool.integer_i32(0));
  }
  return LimitOutcome::declined();
}

}  // namespace quorvane
