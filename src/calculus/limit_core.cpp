#include "calculus/limit_core.hpp"

#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <cmath>
#include <span>

#include "budget/budget.hpp"
#include "calculus/gruntz.hpp"
#include "calculus/limit_algebraic.hpp"
#include "calculus/limit_composition.hpp"
#include "calculus/limit_leading.hpp"
#include "calculus/limit_squeeze.hpp"
#include "calculus/limit_steps.hpp"
#include "eval/float_eval.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/log_exp_rules.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr unsigned kMaxTreeDepth = 4096;

bool is_integer_value(const ExprPool& pool, ExprId e, long v) {
  auto* i = std::get_if<node::Integer>(&pool.node(e));
  return i && i->value.inner == v;
}

bool is_func_of(const ExprPool& pool, ExprId e, Head head, ExprId arg) {
  auto* f = std::get_if<node::Func>(&pool.node(e));
  return f && pool.head(e) == head && f->args.size() == 1 && f->args[0] == arg;
}

// Limits call this at every level of a deep expression. Past the deadline
// the simplifier returns at once, but each call still walks its argument
// (thousands of levels, quadratic work), so the stop comes here.
ExprId simp(ExprPool& pool, ExprId e) {
  if (auto spent = budget_spent()) throw BudgetExhausted(std::move(*spent));
  return simplify(e, pool).value;
}

bool is_zero_number(const ExprPool& pool, ExprId e) {
  auto q = number_value(pool, e);
  return q && sgn(*q) == 0;
}

ExprId growth_symbol(ExprPool& pool) { return pool.symbol("__lt_inf", Domain::Positive); }

// The most-rapidly-varying method on x = image(t), t -> +infinity.
LimitOutcome gruntz_at_infinity(ExprId expr, ExprId var, ExprId image_of_t, LimitContext& ctx) {
  SubsMap m;
  m.insert_or_assign(var, image_of_t);
  const ExprId g = subs_polled(expr, m, ctx.pool);
  if (!ctx.gruntz) ctx.gruntz.emplace(ctx.pool, growth_symbol(ctx.pool), ctx.node_ceiling);
  try {
    const LimitValue v = ctx.gruntz->limit_at_infinity(g);
    switch (v.kind) {
      case LimitValue::Kind::PosInf: return LimitOutcome::of(ctx.pool.pos_infinity());
      case LimitValue::Kind::NegInf: return LimitOutcome::of(neg_infinity(ctx.pool));
      case LimitValue::Kind::Finite: return LimitOutcome::of(v.value);
    }
  } catch (const GruntzFail& f) {
    switch (f.kind) {
      case GruntzFail::Kind::DepthExceeded: return LimitOutcome::fail(LimitError::Kind::DepthExceeded);
      case GruntzFail::Kind::Diff: return LimitOutcome::fail(LimitError::Kind::Diff, f.detail);
      case GruntzFail::Kind::NotComputable:
        ctx.undecided_zero |= ctx.gruntz->undecided().zero;
        ctx.undecided_realness |= ctx.gruntz->undecided().realness;
        return f.detail.starts_with("not real") ? LimitOutcome::not_real() : LimitOutcome::declined();
    }
  }
  return LimitOutcome::declined();
}

// At +infinity itself.
LimitOutcome mrv_limit(const LimitProblem& p, LimitContext& ctx) {
  return gruntz_at_infinity(p.expr, p.var, growth_symbol(ctx.pool), ctx);
}

// A one-sided limit at a finite point, x = p +- 1/t with t -> +infinity: the
// method that answers every exp-log limit the cheaper rows leave over.
LimitOutcome mrv_reduction(const LimitProblem& p, LimitContext& ctx) {
  if (p.mrv_tried_at_infinity) return LimitOutcome::declined();
  ExprPool& pool = ctx.pool;
  const ExprId t = growth_symbol(pool);
  const ExprId inv = pool.pow(t, pool.integer_i32(-1));
  const ExprId step = p.dir == LimitDirection::Minus ? pool.mul({pool.integer_i32(-1), inv}) : inv;
  const ExprId image = pool.add({p.point, step});
  return gruntz_at_infinity(p.expr, p.var, image, ctx);
}

// x = 1/t at +infinity, x = -1/t at -infinity, then the limit at 0 from above.
LimitOutcome reciprocal_substitution(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  const bool plus = is_pos_infinity(pool, p.point);
  const ExprId t = pool.symbol(plus ? "__lt_inf" : "__lt_ninf", Domain::Real);
  const ExprId inv = pool.pow(t, pool.integer_i32(-1));
  const ExprId image = plus ? inv : pool.mul({pool.integer_i32(-1), inv});
  SubsMap m;
  m.insert_or_assign(p.var, image);
  ExprId g = simp(pool, subs_polled(p.expr, m, pool));
  if (cheap_to_cancel(pool, g))
    if (auto c = cancel(pool, g, {t})) g = simp(pool, *c);
  return limit_core({g, t, pool.integer_i32(0), LimitDirection::Plus, p.depth + 1, plus}, ctx);
}

using Strategy = LimitOutcome (*)(const LimitProblem&, LimitContext&);

// The cascade, one row per kind of point, cheapest first.
constexpr Strategy kAtPosInfinity[] = {power_limit, bounded_base_power_limit, bounded_times_vanishing_limit, composition_limit,
                                       mrv_limit,   radical_limit_at_infinity,     termwise_limit,
                                       reciprocal_substitution};
constexpr Strategy kAtNegInfinity[] = {power_limit,       bounded_base_power_limit, bounded_times_vanishing_limit, radical_limit_at_infinity,
                                       composition_limit, termwise_limit,                reciprocal_substitution};
constexpr Strategy kOneSidedFinite[] = {power_limit,    direct_substitution_limit, bounded_base_power_limit, bounded_times_vanishing_limit,
                                        step_function_limit, limit_x_log_x,        lhopital_limit,
                                        taylor_limit,   composition_limit,         termwise_limit,
                                        factorwise_limit, mrv_reduction};

LimitOutcome run_row(std::span<const Strategy> row, const LimitProblem& p, LimitContext& ctx) {
  for (Strategy s : row) {
    limit_poll(ctx);
    LimitOutcome o = s(p, ctx);
    if (o.kind != LimitOutcome::Kind::Declined) return o;
  }
  return LimitOutcome::fail(LimitError::Kind::NotComputable);
}

bool same_value(ExprPool& pool, ExprId a, ExprId b) {
  if (a == b) return true;
  if (is_infinite_value(pool, a) || is_infinite_value(pool, b))
    return (is_pos_infinity(pool, a) && is_pos_infinity(pool, b)) || (is_neg_infinity(pool, a) && is_neg_infinity(pool, b));
  return is_zero_number(pool, simp(pool, pool.add({a, pool.mul({pool.integer_i32(-1), b})})));
}

// Two one-sided limits as one. Where the expression is real on one side only,
// the limit is that side's when finite; an infinite one is a one-sided pole.
// A side not real is one the whole expression's values were judged on
// (principal_side_limit); a side left undecided refuses the limit.
LimitOutcome combine_sides(ExprPool& pool, const LimitOutcome& right, const LimitOutcome& left) {
  using K = LimitOutcome::Kind;
  for (const LimitOutcome* o : {&right, &left})
    if (o->kind == K::Failed && o->error.kind == LimitError::Kind::DepthExceeded) return *o;
  if (right.is_value() && left.is_value()) {
    if (same_value(pool, right.value, left.value)) return right;
    if (is_infinite_value(pool, right.value) || is_infinite_value(pool, left.value))
      return LimitOutcome::fail(LimitError::Kind::TwoSidedPole);
    return LimitOutcome::fail(LimitError::Kind::NotComputable);
  }
  if (right.kind == K::NotReal && left.kind == K::NotReal) return right;
  for (auto [real, other] : {std::pair{&right, &left}, std::pair{&left, &right}}) {
    if (!real->is_value() || other->kind != K::NotReal) continue;
    if (is_infinite_value(pool, real->value)) return LimitOutcome::fail(LimitError::Kind::TwoSidedPole);
    return *real;
  }
  // An infinite side beside one left undecided is refused with the code of a
  // pole, as it is beside a side that is not real.
  for (auto [real, other] : {std::pair{&right, &left}, std::pair{&left, &right}})
    if (real->is_value() && other->kind == K::Declined && is_infinite_value(pool, real->value))
      return LimitOutcome::fail(LimitError::Kind::TwoSidedPole);
  return right.kind == K::Failed ? right : left.kind == K::Failed ? left : LimitOutcome::fail(LimitError::Kind::NotComputable);
}

}  // namespace

void limit_poll(LimitContext& ctx) {
  budget_poll();
  if (nodes_requested() > ctx.node_ceiling) throw SeriesCeilingHit{};
}

namespace {

LimitOutcome limit_uncached(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  if (is_free_of(p.expr, p.var, pool)) {
    if (has_zero_division(pool, p.expr)) return LimitOutcome::fail(LimitError::Kind::NotComputable);
    // A constant without a real value (log of a negative number, however
    // close to 0) is no limit, nor is one that is infinite (log 0). A number
    // whose domains the decider leaves open (log K for a K = 0 no ball or
    // zero test settles, whose double is NaN) is refused; with parameters
    // the double only screens: a NaN is not real.
    const std::optional<bool> real = constant_is_real(p.expr, pool);
    if (real == false) return LimitOutcome::not_real();
    if (!real && is_number_constant(p.expr, pool)) {
      ctx.undecided_realness = true;
      return LimitOutcome::fail(LimitError::Kind::NotComputable);
    }
    if (auto v = try_eval_f64(p.expr, {}, pool); !real && v && !std::isfinite(*v))
      return std::isnan(*v) ? LimitOutcome::not_real() : LimitOutcome::fail(LimitError::Kind::NotComputable);
    return LimitOutcome::of(tidy_limit_value(simp(pool, p.expr), pool));
  }
  const bool at_pos = is_pos_infinity(pool, p.point), at_neg = is_neg_infinity(pool, p.point);
  const bool at_zero = is_integer_value(pool, p.point, 0);
  if (is_func_of(pool, p.expr, Head::exp, p.var)) {
    if (at_pos) return LimitOutcome::of(pool.pos_infinity());
    if (at_neg || at_zero) return LimitOutcome::of(pool.integer_i32(at_neg ? 0 : 1));
  }
  if (is_func_of(pool, p.expr, Head::log, p.var)) {
    if (at_pos) return LimitOutcome::of(pool.pos_infinity());
    if (at_zero) {
      if (p.dir == LimitDirection::Plus) return LimitOutcome::of(neg_infinity(pool));
      return LimitOutcome::fail(LimitError::Kind::TwoSidedPole);
    }
  }
  if (at_pos) return run_row(kAtPosInfinity, p, ctx);
  if (at_neg) return run_row(kAtNegInfinity, p, ctx);
  if (p.dir != LimitDirection::TwoSided) {
    // A side refused for a part that is not real has a limit where the whole
    // is real there (√x·√x/√(x²) = −1 for x < 0).
    const LimitOutcome o = run_row(kOneSidedFinite, p, ctx);
    if (o.kind == LimitOutcome::Kind::NotReal)
      if (LimitOutcome w = principal_side_limit(p, ctx, true); w.is_value()) return w;
    return o;
  }
  // Two-sided: a continuous expression at once, otherwise both sides.
  if (LimitOutcome o = direct_substitution_limit(p, ctx); o.is_value()) return o;
  LimitProblem side = p;
  side.dir = LimitDirection::Plus;
  LimitOutcome right = run_row(kOneSidedFinite, side, ctx);
  side.dir = LimitDirection::Minus;
  LimitOutcome left = run_row(kOneSidedFinite, side, ctx);
  // The real expansion refuses a side for any part that is not real there,
  // while the whole may be (√x·√x = x): such a side is judged again on the
  // whole expression's principal values, so that one side's value is not
  // taken for the limit where the other differs.
  for (auto [real, other, dir] : {std::tuple{&right, &left, LimitDirection::Minus}, std::tuple{&left, &right, LimitDirection::Plus}})
    if (real->is_value() && other->kind == LimitOutcome::Kind::NotReal) {
      side.dir = dir;
      *other = principal_side_limit(side, ctx);
    }
  return combine_sides(pool, right, left);
}

}  // namespace

LimitOutcome limit_core(const LimitProblem& p, LimitContext& ctx) {
  if (p.depth > kLimitCoreMaxDepth) return LimitOutcome::fail(LimitError::Kind::DepthExceeded);
  limit_poll(ctx);
  // Only values are kept: a decline may come from the depth a problem was met at.
  const auto key = std::tuple{p.expr, p.var, p.point, p.dir};
  if (auto known = ctx.values.find(key); known != ctx.values.end()) return LimitOutcome::of(known->second);
  LimitOutcome outcome = limit_uncached(p, ctx);
  if (outcome.is_value()) ctx.values.emplace(key, outcome.value);
  return outcome;
}

bool is_infinite_value(ExprPool& pool, ExprId v) { return is_pos_infinity(pool, v) || is_neg_infinity(pool, v); }

namespace {

// Whether a simplified v is 0, or sin, sinh or tan of a value that is. The
// arguments of a simplified expression are simplified already, so the chain
// is read without simplifying again (each level's simplification walks the
// whole argument: sin applied 2047 times took minutes). The verdicts of the
// links walked are kept in `known` when given: a caller asking at every
// level of a chain 20000 deep then walks it once, not 20000 times. Polled
// at every link.
bool simplified_vanishes(const ExprPool& pool, ExprId v, absl::flat_hash_map<ExprId, bool>* known = nullptr) {
  std::vector<ExprId> walked;
  bool out = false;
  for (;;) {
    budget_poll();
    if (known)
      if (auto it = known->find(v); it != known->end()) {
        out = it->second;
        break;
      }
    if (is_zero_number(pool, v)) {
      out = true;
      break;
    }
    auto* f = std::get_if<node::Func>(&pool.node(v));
    if (!f || f->args.size() != 1 || (pool.head(v) != Head::sin && pool.head(v) != Head::sinh && pool.head(v) != Head::tan))
      break;
    if (known) walked.push_back(v);
    v = f->args[0];
  }
  if (known)
    for (ExprId w : walked) known->emplace(w, out);
  return out;
}

}  // namespace

bool vanishes_after_simplify(ExprPool& pool, ExprId id) { return simplified_vanishes(pool, simp(pool, id)); }

bool simplifies_to_one(ExprPool& pool, ExprId id) {
  auto q = number_value(pool, simp(pool, id));
  return q && *q == 1;
}

bool has_zero_division(ExprPool& pool, ExprId id) {
  std::vector<std::pair<ExprId, unsigned>> stack{{id, 0}};
  absl::flat_hash_set<ExprId> seen;  // each shared node once
  while (!stack.empty()) {
    auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxTreeDepth || !seen.insert(e).second) continue;
    const ExprData d = pool.get(e);
    if (auto* p = std::get_if<node::Pow>(&d)) {
      auto* i = std::get_if<node::Integer>(&pool.node(p->exp));
      if (i && sgn(i->value.inner) < 0 && is_zero_number(pool, simp(pool, p->base))) return true;
      stack.push_back({p->base, depth + 1});
      stack.push_back({p->exp, depth + 1});
    } else if (auto* a = std::get_if<node::Add>(&d)) {
      for (ExprId c : a->children) stack.push_back({c, depth + 1});
    } else if (auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) stack.push_back({c, depth + 1});
    } else if (auto* f = std::get_if<node::Func>(&d)) {
      for (ExprId c : f->args) stack.push_back({c, depth + 1});
    }
  }
  return false;
}

std::pair<ExprId, ExprId> split_numer_denom(ExprPool& pool, ExprId id) {
  std::vector<ExprId> factors{id}, num, den;
  if (auto* m = std::get_if<node::Mul>(&pool.node(id))) factors = m->children;
  for (ExprId f : factors) {
    auto* p = std::get_if<node::Pow>(&pool.node(f));
    auto* i = p ? std::get_if<node::Integer>(&pool.node(p->exp)) : nullptr;
    if (i && sgn(i->value.inner) < 0 && mpz_fits_slong_p(i->value.inner.get_mpz_t())) {
      const ExprId base = p->base;
      const ExprId e = pool.integer_i64(-i->value.inner.get_si());
      den.push_back(pool.pow(base, e));
    } else {
      num.push_back(f);
    }
  }
  auto product = [&](std::vector<ExprId>& v) {
    return v.empty() ? pool.integer_i32(1) : v.size() == 1 ? v[0] : pool.mul(std::move(v));
  };
  const ExprId n = product(num);
  const ExprId d = product(den);
  return {n, d};
}

ExprId simplified_quotient(ExprPool& pool, ExprId a, ExprId b) {
  const ExprId inv = pool.pow(b, pool.integer_i32(-1));
  return simp(pool, pool.mul({a, inv}));
}

namespace {

// b^n for a rational b and an integer n of moderate size, exactly.
std::optional<mpq_class> rational_power(const ExprPool& pool, ExprId base, ExprId exp) {
  constexpr long kMaxExponent = 256;
  constexpr size_t kMaxBits = 4096;
  auto b = number_value(pool, base);
  auto* n = std::get_if<node::Integer>(&pool.node(exp));
  if (!b || !n || !mpz_fits_slong_p(n->value.inner.get_mpz_t())) return std::nullopt;
  const long k = n->value.inner.get_si();
  if (k > kMaxExponent || k < -kMaxExponent || (k < 0 && sgn(*b) == 0)) return std::nullopt;
  if (mpz_sizeinbase(b->get_num_mpz_t(), 2) * size_t(std::abs(k)) > kMaxBits ||
      mpz_sizeinbase(b->get_den_mpz_t(), 2) * size_t(std::abs(k)) > kMaxBits)
    return std::nullopt;
  mpz_class num, den;
  mpz_pow_ui(num.get_mpz_t(), b->get_num_mpz_t(), static_cast<unsigned long>(std::abs(k)));
  mpz_pow_ui(den.get_mpz_t(), b->get_den_mpz_t(), static_cast<unsigned long>(std::abs(k)));
  mpq_class r = k >= 0 ? mpq_class(num, den) : mpq_class(den, num);
  r.canonicalize();
  return r;
}

}  // namespace

ExprId tidy_limit_value(ExprId id, ExprPool& pool) {
  // The parts of a simplified value are simplified already: they are tidied
  // without simplifying each again (which walks the whole part, at every level
  // of a deep expression), and a sum none of whose terms changed is kept.
  struct Tidy {
    ExprPool& pool;
    // Each shared part is tidied once (a value can share its parts sixty
    // levels deep); the same value tidied nearer the top is equal.
    absl::flat_hash_map<std::pair<ExprId, bool>, ExprId> done{};
    absl::flat_hash_map<ExprId, bool> vanishing{};  // simplified_vanishes's verdicts
    ExprId run(ExprId e, unsigned depth, bool simplified = false) {
      if (auto it = done.find({e, simplified}); it != done.end()) return it->second;
      const ExprId out = run_here(e, depth, simplified);
      done.emplace(std::pair{e, simplified}, out);
      return out;
    }
    ExprId run_here(ExprId e, unsigned depth, bool simplified) {
      const ExprId v = simplified ? e : simp(pool, e);
      if (depth > kMaxTreeDepth) return v;
      const ExprData d = pool.get(v);
      // A sum or product of one term is that term.
      if (auto* a = std::get_if<node::Add>(&d)) {
        if (a->children.size() == 1) return run(a->children[0], depth + 1, true);
        std::vector<ExprId> terms = all(a->children, depth);
        return terms == a->children ? v : simp(pool, pool.add(std::move(terms)));
      }
      if (auto* m = std::get_if<node::Mul>(&d))
        return m->children.size() == 1 ? run(m->children[0], depth + 1, true)
                                        : simp(pool, merge_positive_powers(all(m->children, depth)));
      if (auto* p = std::get_if<node::Pow>(&d)) {
        const ExprId b = run(p->base, depth + 1, true);
        const ExprId x = run(p->exp, depth + 1, true);
        if (simplifies_to_one(pool, b) && !is_infinite_value(pool, x) && !has_zero_division(pool, x))
          return pool.integer_i32(1);
        // (c^a)^k = c^(a k) for a positive constant c and rational a, k.
        if (auto* inner = std::get_if<node::Pow>(&pool.node(b)); inner && number_value(pool, x))
          if (auto a = number_value(pool, inner->exp); a && positive_constant(inner->base)) {
            const ExprId c = inner->base;
            return run(pool.pow(c, pool.from_rational(*a * *number_value(pool, x))), depth + 1);
          }
        if (auto r = rational_power(pool, b, x)) return pool.from_rational(*r);
        return pool.pow(b, x);
      }
      if (auto* f = std::get_if<node::Func>(&d)) {
        std::vector<ExprId> args = all(f->args, depth);
        if (args.size() != 1) return pool.func(f->name, std::move(args));
        // exp(log u) = u for every u ≠ 0, log(exp u) = u for real u only.
        if (auto* g = std::get_if<node::Func>(&pool.node(args[0]));
            g && g->args.size() == 1 && pool.head(v) == Head::exp && pool.head(args[0]) == Head::log)
          return g->args[0];
        if (pool.head(v) == Head::log) {
          const ExprId call = pool.func(f->name, {args[0]});
          if (auto u = fold_log_of_exp(call, pool)) return *u;
        }
        // exp(k log u) = u^k likewise, for a rational k.
        if (pool.head(v) == Head::exp)
          if (auto* m = std::get_if<node::Mul>(&pool.node(args[0])); m && m->children.size() == 2)
            for (int i = 0; i < 2; ++i) {
              auto* g = std::get_if<node::Func>(&pool.node(m->children[1 - i]));
              if (number_value(pool, m->children[i]) && g && pool.head(m->children[1 - i]) == Head::log && g->args.size() == 1) {
                const ExprId u = g->args[0];
                return run(pool.pow(u, m->children[i]), depth + 1);
              }
            }
        if (args[0] == f->args[0] ? simplified_vanishes(pool, args[0], &vanishing) : vanishes_after_simplify(pool, args[0])) {
          static constexpr Head kZeroAtZero[] = {Head::sin,  Head::tan,  Head::sinh, Head::tanh,  Head::sqrt,
                                                 Head::cbrt, Head::asin, Head::atan, Head::asinh, Head::atanh, Head::abs};
          for (Head h : kZeroAtZero)
            if (pool.head(v) == h) return pool.integer_i32(0);
          if (pool.head(v) == Head::cos || pool.head(v) == Head::cosh || pool.head(v) == Head::exp) return pool.integer_i32(1);
        }
        // |q| of a rational number.
        if (auto q = number_value(pool, args[0]); q && pool.head(v) == Head::abs) return pool.from_rational(abs(*q));
        return pool.func(f->name, std::move(args));
      }
      return v;
    }
    bool positive_constant(ExprId c) {
      if (number_value(pool, c) || !is_number_constant(c, pool)) return false;
      return decided_sign(c, pool) == 1;
    }
    // c^a c^b = c^(a + b) for a positive constant c that is no number, sqrt(c)
    // read as c^(1/2) (the simplifier keeps sqrt(2 pi) (2 pi)^(-1/2) apart).
    ExprId merge_positive_powers(std::vector<ExprId> factors) {
      std::vector<std::pair<ExprId, mpq_class>> powers;
      std::vector<ExprId> rest;
      for (ExprId f : factors) {
        ExprId base = f;
        mpq_class k = 1;
        if (auto* p = std::get_if<node::Pow>(&pool.node(f)))
          if (auto e = number_value(pool, p->exp)) base = p->base, k = *e;
        if (auto* r = std::get_if<node::Func>(&pool.node(f)); r && pool.head(f) == Head::sqrt && r->args.size() == 1)
          base = r->args[0], k = mpq_class(1, 2);
        if (!positive_constant(base)) {
          rest.push_back(f);
          continue;
        }
        auto it = std::find_if(powers.begin(), powers.end(), [&](const auto& q) { return q.first == base; });
        if (it == powers.end()) powers.emplace_back(base, k);
        else it->second += k;
      }
      for (const auto& [base, k] : powers)
        if (sgn(k) != 0) rest.push_back(k == 1 ? base : pool.pow(base, pool.from_rational(k)));
      return rest.empty() ? pool.integer_i32(1) : rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    }
    std::vector<ExprId> all(const std::vector<ExprId>& xs, unsigned depth) {
      std::vector<ExprId> out;
      out.reserve(xs.size());
      for (ExprId c : xs) out.push_back(run(c, depth + 1, true));
      return out;
    }
  };
  return Tidy{pool}.run(id, 0);
}

}  // namespace quorvane
