#include "calculus/limit_leading.hpp"

#include "budget/budget.hpp"
#include "calculus/expand.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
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

// c = a + b·i with a and b free of i and real-valued, read off the terms of
// a simplified sum (an i-free term, or a product with one factor i); none
// for every other shape.
std::optional<std::pair<ExprId, ExprId>> rectangular_parts(ExprPool& pool, ExprId c) {
  std::vector<ExprId> terms{c}, re, im;
  if (auto* a = std::get_if<node::Add>(&pool.node(c))) terms = a->children;
  for (ExprId t : terms) {
    if (!mentions_imaginary_unit(t, pool)) {
      if (!is_real_valued(pool, t)) return std::nullopt;
      re.push_back(t);
      continue;
    }
    if (is_imaginary_unit(pool, t)) {
      im.push_back(pool.integer_i32(1));
      continue;
    }
    auto* m = std::get_if<node::Mul>(&pool.node(t));
    if (!m) return std::nullopt;
    std::vector<ExprId> rest;
    int units = 0;
    for (ExprId f : m->children) {
      if (is_imaginary_unit(pool, f)) ++units;
      else if (mentions_imaginary_unit(f, pool) || !is_real_valued(pool, f)) return std::nullopt;
      else rest.push_back(f);
    }
    if (units != 1) return std::nullopt;
    im.push_back(rest.empty() ? pool.integer_i32(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)));
  }
  auto sum = [&](std::vector<ExprId>& v) {
    return v.empty() ? pool.integer_i32(0) : v.size() == 1 ? v[0] : pool.add(std::move(v));
  };
  const ExprId a = simplify(sum(re), pool).value;
  const ExprId b = simplify(sum(im), pool).value;
  return std::pair{a, b};
}

// The imaginary unit as a real parameter ι of the real expansion: a product
// of i with real parts expands as one with ι, and ι → i afterwards.
ExprId iota_symbol(ExprPool& pool) { return pool.symbol("__lt_iota", Domain::Real); }

// (−1)^k = e^(iπk) = cos πk + ι·sin πk exactly, for k with denominator 1, 2, 3, 4 or 6.
std::optional<ExprId> half_turn_power(const mpq_class& k, ExprId iota, ExprPool& pool) {
  // cos and sin of jπ/d for j = 0 … 2d − 1, each a·√r as {a numerator, a denominator, r}.
  struct Surd { long num, den, radicand; };
  struct Point { Surd c, s; };
  static const std::pair<long, std::vector<Point>> kTables[] = {
      {1, {{{1, 1, 1}, {0, 1, 1}}, {{-1, 1, 1}, {0, 1, 1}}}},
      {2, {{{1, 1, 1}, {0, 1, 1}}, {{0, 1, 1}, {1, 1, 1}}, {{-1, 1, 1}, {0, 1, 1}}, {{0, 1, 1}, {-1, 1, 1}}}},
      {3, {{{1, 1, 1}, {0, 1, 1}}, {{1, 2, 1}, {1, 2, 3}}, {{-1, 2, 1}, {1, 2, 3}}, {{-1, 1, 1}, {0, 1, 1}},
           {{-1, 2, 1}, {-1, 2, 3}}, {{1, 2, 1}, {-1, 2, 3}}}},
      {4, {{{1, 1, 1}, {0, 1, 1}}, {{1, 2, 2}, {1, 2, 2}}, {{0, 1, 1}, {1, 1, 1}}, {{-1, 2, 2}, {1, 2, 2}},
           {{-1, 1, 1}, {0, 1, 1}}, {{-1, 2, 2}, {-1, 2, 2}}, {{0, 1, 1}, {-1, 1, 1}}, {{1, 2, 2}, {-1, 2, 2}}}},
      {6, {{{1, 1, 1}, {0, 1, 1}}, {{1, 2, 3}, {1, 2, 1}}, {{1, 2, 1}, {1, 2, 3}}, {{0, 1, 1}, {1, 1, 1}},
           {{-1, 2, 1}, {1, 2, 3}}, {{-1, 2, 3}, {1, 2, 1}}, {{-1, 1, 1}, {0, 1, 1}}, {{-1, 2, 3}, {-1, 2, 1}},
           {{-1, 2, 1}, {-1, 2, 3}}, {{0, 1, 1}, {-1, 1, 1}}, {{1, 2, 1}, {-1, 2, 3}}, {{1, 2, 3}, {-1, 2, 1}}}},
  };
  auto value = [&](const Surd& v) {
    const ExprId a = pool.rational_i32(int32_t(v.num), int32_t(v.den));
    if (v.radicand == 1 || v.num == 0) return a;
    const ExprId r = pool.func("sqrt", {pool.integer_i32(int32_t(v.radicand))});
    return pool.mul({a, r});
  };
  if (!k.get_den().fits_slong_p()) return std::nullopt;
  const long d = k.get_den().get_si();
  for (const auto& [den, points] : kTables) {
    if (den != d) continue;
    mpz_class j = k.get_num() % (2 * d);
    if (j < 0) j += 2 * d;
    const Point& pt = points[j.get_ui()];
    const ExprId c = value(pt.c);
    const ExprId sn = value(pt.s);
    return pool.add({c, pool.mul({iota, sn})});
  }
  return std::nullopt;
}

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
      if (f.kind != SeriesFail::Kind::Precision) return std::nullopt;
    }
  }
  return std::nullopt;
}

// g with each square root, fractional power and logarithm of a real
// argument that is negative for small h > 0 written by its principal value,
// i times a real one: √u = ι·√(−u), u^(m/n) = (−u)^(m/n)·(cos(mπ/n) + ι·sin(mπ/n)),
// log u = log(−u) + ι·π. None where such a sign is undecided.
std::optional<ExprId> principal_parts(ExprId g, ExprId h, LimitContext& ctx) {
  constexpr unsigned kMaxDepth = 512;
  ExprPool& pool = ctx.pool;
  const ExprId iota = iota_symbol(pool);
  const ExprId pi = pi_symbol(pool);
  absl::flat_hash_map<ExprId, ExprId> done;
  bool undecided = false;
  auto negated = [&](ExprId u) { return pool.mul({pool.integer_i32(-1), u}); };
  auto run = [&](auto& self, ExprId e, unsigned depth) -> ExprId {
    if (undecided) return e;
    if (auto it = done.find(e); it != done.end()) return it->second;
    if (depth > kMaxDepth) {
      undecided = true;
      return e;
    }
    limit_poll(ctx);
    const ChildList kids = children(pool, e, Children::All);
    std::vector<ExprId> now;
    for (ExprId k : kids) now.push_back(self(self, k, depth + 1));
    ExprId out = with_children(pool, e, now);
    const ExprData d = pool.get(out);
    std::optional<ExprId> radicand;
    std::optional<mpq_class> power;
    if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && (pool.head(out) == Head::sqrt || pool.head(out) == Head::log || pool.head(out) == Head::ln)) {
      radicand = f->args[0];
      if (pool.head(out) == Head::sqrt) power = mpq_class(1, 2);
    } else if (auto* pw = std::get_if<node::Pow>(&d)) {
      if (auto* r = std::get_if<node::Rational>(&pool.node(pw->exp))) radicand = pw->base, power = r->value.inner;
    }
    if (radicand && is_free_of(*radicand, iota, pool) && !is_free_of(*radicand, h, pool)) {
      const std::optional<int> sign = sign_near_zero(*radicand, h, ctx);
      if (!sign || *sign == 0) undecided = true;
      else if (*sign < 0 && power) {
        const std::optional<ExprId> turn = half_turn_power(*power, iota, pool);
        if (!turn) undecided = true;
        const ExprId base = negated(*radicand);
        const ExprId root = pool.pow(base, pool.from_rational(*power));
        if (turn) out = pool.mul({root, *turn});
      } else if (*sign < 0) {
        const ExprId base = negated(*radicand);
        const ExprId l = pool.func("log", {base});
        out = pool.add({l, pool.mul({iota, pi})});
      }
    }
    done.emplace(e, out);
    return out;
  };
  const ExprId out = run(run, g, 0);
  if (undecided) return std::nullopt;
  return out;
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
  const std::optional<ExprId> g = principal_parts(subs_polled(p.expr, m, pool), h, ctx);
  if (!g) return LimitOutcome::declined();
  const ExprId iota = iota_symbol(pool);
  SubsMap unit;
  unit.insert_or_assign(iota, pool.imaginary_unit());
  if (whole_real) {
    const ExprId w = simplify(subs_polled(*g, unit, pool), pool).value;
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
      s = arith.normalized(ex.expand(*g));
    } catch (const SeriesFail& f) {
      if (f.kind == SeriesFail::Kind::Precision) continue;
      return LimitOutcome::declined();
    }
    // The expansion held ι as a real parameter; ι² = −1 may cancel a term it
    // took for leading, so a leading coefficient that is 0 or has no value
    // once ι is i decides nothing (a valuation is never too high: past 0 the
    // limit is 0 whatever the coefficients).
    if (s.val > 0) return LimitOutcome::of(pool.integer_i32(0));
    const ExprId c = simplify_expanded(subs_polled(ring.to_expr(s.c[0]), unit, pool), pool).value;
    if (has_zero_division(pool, c)) return LimitOutcome::declined();
    const auto parts = rectangular_parts(pool, c);
    if (!parts) return LimitOutcome::declined();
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
