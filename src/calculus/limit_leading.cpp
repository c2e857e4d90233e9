#include "calculus/limit_leading.hpp"

#include "budget/budget.hpp"
#include "calculus/expand.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/complex_parts.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/principal_branches.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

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
      ctx.undecided_zero |= f.undecided_zero;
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

// The imaginary unit as a real parameter ι of the real expansion: a product
// of i with real parts expands as one with ι, and ι → i afterwards.
ExprId iota_symbol(ExprPool& pool) { return pool.symbol("__lt_iota", Domain::Real); }

// The sign of u for small h > 0, from the leading term of its real expansion.
std::optional<int> sign_near_zero(ExprId u, ExprId h, LimitContext& ctx) {
  static constexpr size_t kWidths[] = {4, 12};
  for (size_t width : kWidths) {
    limit_poll(ctx);
    CoefRing ring(ctx.pool, ctx.node_ceiling);
    SeriesArith arith(ring, width);
    arith.set_real_only(true);
    SeriesExpander ex(arith, h, std::nullopt);
    try {
      const LSeries s = arith.normalized(ex.expand(u));
      return coef_sign(ctx.pool, s.c[0]);
    } catch (const SeriesFail& f) {
      ctx.undecided_zero |= f.undecided_zero;
      if (f.kind != SeriesFail::Kind::Precision) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

LimitOutcome principal_side_limit(const LimitProblem& p, LimitContext& ctx, bool whole_real) {
  static constexpr size_t kWidths[] = {4, 12};
  ExprPool& pool = ctx.pool;
  if (p.dir == LimitDirection::TwoSided || is_infinite_value(pool, p.point)) return LimitOutcome::declined();
  const ExprId h = regular_symbol(pool);
  // log h, which tends to −∞, as −λ for a positive λ: the sign of a
  // coefficient's imaginary part is then read from λ's declared domain.
  const ExprId lambda = pool.symbol("__lt_loginv", Domain::Positive);
  const ExprId log_h = pool.mul({pool.integer_i32(-1), lambda});
  const ExprId step = p.dir == LimitDirection::Minus ? pool.mul({pool.integer_i32(-1), h}) : h;
  SubsMap m;
  m.insert_or_assign(p.var, pool.add({p.point, step}));
  // Each root and logarithm of an argument negative for small h > 0 written
  // by its principal value, i times a real one.
  const ExprId iota = iota_symbol(pool);
  const BranchSign sign = [&](ExprId u) { return sign_near_zero(u, h, ctx); };
  const std::optional<PrincipalForm> form = principal_branches(subs_polled(p.expr, m, pool), h, iota, sign, pool);
  if (!form) return LimitOutcome::declined();
  const ExprId g = form->value;
  SubsMap unit;
  unit.insert_or_assign(iota, pool.imaginary_unit());
  if (whole_real) {
    const ExprId w = simplify(subs_polled(g, unit, pool), pool).value;
    if (mentions_imaginary_unit(w, pool) || !is_real_valued(pool, w)) return LimitOutcome::declined();
  }
  for (size_t width : kWidths) {
    limit_poll(ctx);
    CoefRing ring(pool, ctx.node_ceiling);
    SeriesArith arith(ring, width);
    arith.set_real_only(true);
    SeriesExpander ex(arith, h, log_h);
    LSeries s;
    try {
      s = arith.normalized(ex.expand(g));
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Precision) continue;
      ctx.undecided_zero |= f.undecided_zero;
      return LimitOutcome::declined();
    }
    // The expansion held ι as a real parameter; ι² = −1 may cancel a term it
    // took for leading, so a leading coefficient that is 0 or has no value
    // once ι is i decides nothing (a valuation is never too high: past 0 the
    // limit is 0 whatever the coefficients).
    if (s.val > 0) return LimitOutcome::of(pool.integer_i32(0));
    const ExprId c = simplify_expanded(subs_polled(ring.to_expr(s.c[0]), unit, pool), pool).value;
    if (has_zero_division(pool, c)) return LimitOutcome::declined();
    const auto parts = real_and_imaginary_parts(c, pool);
    if (!parts || !is_real_valued(pool, parts->first) || !is_real_valued(pool, parts->second))
      return LimitOutcome::declined();
    const auto [a, b] = *parts;
    if (auto zero = number_value(pool, b); !zero || sgn(*zero) != 0) {
      // Im f ~ b h^val, not 0 for small h when b is not (b is a polynomial
      // in λ = −log h whose sign the domains decide).
      const std::optional<int> sb = decided_sign(b, pool);
      return sb && *sb != 0 ? LimitOutcome::not_real() : LimitOutcome::declined();
    }
    if (!is_free_of(a, lambda, pool)) return LimitOutcome::declined();
    if (s.val == 0) return LimitOutcome::of(a);
    const std::optional<int> sa = decided_sign(a, pool);
    if (!sa || *sa == 0) return LimitOutcome::declined();
    return LimitOutcome::of(*sa > 0 ? pool.pos_infinity() : neg_infinity(pool));
  }
  return LimitOutcome::declined();
}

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
