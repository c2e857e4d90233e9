#include "calculus/limit_leading.hpp"

#include "budget/budget.hpp"
#include "calculus/expand.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

ExprId regular_symbol(ExprPool& pool) { return pool.symbol("__lt_reg", Domain::Positive); }

// The limit of g as h -> 0+ from the leading term c h^e of its expansion,
// tried with more terms when the known ones all cancel. A pole needs the
// sign of c decided; an undecided sign declines.
LimitOutcome leading_term_limit(ExprId g, ExprId h, std::span<const size_t> widths, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  for (size_t width : widths) {
    limit_poll(ctx);
    CoefRing ring(pool, ctx.node_ceiling);
    SeriesArith arith(ring, width);
    arith.set_real_only(true);
    SeriesExpander ex(arith, h, std::nullopt);
    LSeries s;
    try {
      s = arith.normalized(ex.expand(g));
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Precision) continue;
      if (f.kind == SeriesFail::Kind::NotExpandable && f.text.starts_with("not real")) return LimitOutcome::not_real();
      return LimitOutcome::declined();
    }
    if (s.val > 0) return LimitOutcome::of(pool.integer_i32(0));
    if (s.val == 0) return LimitOutcome::of(ring.to_expr(s.c[0]));
    const std::optional<int> sign = coef_sign(pool, s.c[0]);
    if (!sign || *sign == 0) return LimitOutcome::declined();
    return LimitOutcome::of(*sign > 0 ? pool.pos_infinity() : neg_infinity(pool));
  }
  return LimitOutcome::declined();
}

// Each shared node is looked at once: nested squarings are a few dozen nodes
// standing for a tree of 2^60 leaves.
bool contains_radical_form(const ExprPool& pool, ExprId id) {
  return walk_dag(id, pool, [&](ExprId e, const ExprData& d, auto enter) {
    budget_poll();
    if (std::holds_alternative<node::Func>(d) && (pool.head(e) == Head::sqrt || pool.head(e) == Head::cbrt)) return true;
    if (auto* p = std::get_if<node::Pow>(&d); p && std::holds_alternative<node::Rational>(pool.node(p->exp))) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

}  // namespace

LimitOutcome taylor_limit(const LimitProblem& p, LimitContext& ctx) {
  static constexpr size_t kWidths[] = {4, 12, 32};
  ExprPool& pool = ctx.pool;
  const ExprId h = regular_symbol(pool);
  const ExprId step = p.dir == LimitDirection::Minus ? pool.mul({pool.integer_i32(-1), h}) : h;
  SubsMap m;
  m.insert_or_assign(p.var, pool.add({p.point, step}));
  return leading_term_limit(subs_polled(p.expr, m, pool), h, kWidths, ctx);
}

LimitOutcome radical_limit_at_infinity(const LimitProblem& p, LimitContext& ctx) {
  static constexpr size_t kWidths[] = {4, 10, 24};
  ExprPool& pool = ctx.pool;
  if (!contains_radical_form(pool, p.expr)) return LimitOutcome::declined();
  const ExprId u = regular_symbol(pool);
  const ExprId inv = pool.pow(u, pool.integer_i32(-1));
  const ExprId image = is_pos_infinity(pool, p.point) ? inv : pool.mul({pool.integer_i32(-1), inv});
  SubsMap m;
  m.insert_or_assign(p.var, image);
  const ExprId g = simplify(subs_polled(p.expr, m, pool), pool).value;
  return leading_term_limit(g, u, kWidths, ctx);
}

}  // namespace quorvane
