#include "calculus/limit_composition.hpp"

#include "calculus/at_infinity.hpp"
#include "calculus/coef.hpp"
#include "calculus/expand.hpp"
#include "calculus/limit_algebraic.hpp"
#include "calculus/limit_squeeze.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// The sign of a constant, decided exactly or by balls, or from the declared
// domains of its symbols; none when undecided.
std::optional<int> sign_of(ExprPool& pool, ExprId c) { return decided_sign(c, pool); }

bool positive(ExprPool& pool, ExprId c) { return sign_of(pool, c) == 1; }

// c − k for an integer k.
ExprId minus(ExprPool& pool, ExprId c, const mpz_class& k) {
  return pool.add({c, pool.integer(BigInt(mpz_class(-k)))});
}

// The integer k with k < c < k + 1, when c is decided to lie strictly
// between two integers; none for an integer, a parameter or a constant whose
// balls do not tell.
std::optional<mpz_class> strictly_between_integers(ExprPool& pool, ExprId c) {
  static const mpz_class kCap = mpz_class(1) << 62;
  if (auto q = number_value(pool, c)) {
    if (q->get_den() == 1) return std::nullopt;
    mpz_class k;
    mpz_fdiv_q(k.get_mpz_t(), q->get_num_mpz_t(), q->get_den_mpz_t());
    return k;
  }
  const auto range = floor_range(c, kCap, pool);
  if (!range || range->first != range->second || sign_of(pool, minus(pool, c, range->first)) != 1) return std::nullopt;
  return range->first;
}

// Whether f is continuous at the finite constant L (on the real line).
bool continuous_at(ExprPool& pool, Head f, ExprId L) {
  switch (f) {
    case Head::sin: case Head::cos: case Head::exp: case Head::atan: case Head::sinh: case Head::cosh:
    case Head::tanh: case Head::asinh: case Head::erf: case Head::erfc: case Head::Si: case Head::Shi:
    case Head::fresnels: case Head::fresnelc: case Head::abs:
      return true;
    case Head::log: case Head::sqrt: case Head::Ci: case Head::Chi:
      return positive(pool, L);
    case Head::li:
      return positive(pool, L) && sign_of(pool, minus(pool, L, 1)).value_or(0) != 0;
    case Head::Ei:
      return sign_of(pool, L).value_or(0) != 0;
    case Head::acosh:
      return positive(pool, minus(pool, L, 1));
    case Head::asin: case Head::acos: case Head::atanh: {
      const ExprId square = pool.mul({L, L});
      return positive(pool, pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), square})}));
    }
    case Head::lambert_w:
      return positive(pool, pool.add({L, pool.func("exp", {pool.integer_i32(-1)})}));
    case Head::gamma: case Head::loggamma: case Head::digamma: case Head::trigamma:
      return positive(pool, L) || strictly_between_integers(pool, L).has_value();
    case Head::tan:
      return sign_of(pool, pool.func("cos", {L})).value_or(0) != 0;
    default:
      return false;
  }
}

// floor(L), ceil(L) and round(L) for a constant L decided to lie off the
// points where they jump (round(L) = floor(L + 1/2) off the half-integers).
std::optional<ExprId> step_at(ExprPool& pool, Head f, ExprId L) {
  const ExprId at = f == Head::round ? pool.add({L, pool.rational_i32(1, 2)}) : L;
  const std::optional<mpz_class> k = strictly_between_integers(pool, at);
  if (!k) return std::nullopt;
  return pool.integer(BigInt(f == Head::ceil ? mpz_class(*k + 1) : *k));
}

// The side from which u approaches its finite limit L: +1 above, -1 below,
// read off the limit of 1/(u - L); none when that has no infinite limit.
std::optional<int> approach_side(const LimitProblem& p, LimitContext& ctx, ExprId u, ExprId L) {
  ExprPool& pool = ctx.pool;
  const ExprId gap = pool.add({u, pool.mul({pool.integer_i32(-1), L})});
  const LimitOutcome o = limit_core(p.with(simplified_quotient(pool, pool.integer_i32(1), gap), p.depth + 1), ctx);
  if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) throw SeriesCeilingHit{};
  if (!o.is_value() || !is_infinite_value(pool, o.value)) return std::nullopt;
  return is_pos_infinity(pool, o.value) ? 1 : -1;
}

// asin, acos and atanh at an argument tending to +-1, acosh at one tending
// to 1: the one-sided limit from inside the real domain; from outside, the
// function has no real values.
LimitOutcome at_domain_edge(const LimitProblem& p, LimitContext& ctx, Head f, ExprId u, ExprId L) {
  ExprPool& pool = ctx.pool;
  const std::optional<mpq_class> edge = number_value(pool, L);
  const bool inverse_trig = f == Head::asin || f == Head::acos || f == Head::atanh;
  if (!edge || !((inverse_trig && (*edge == 1 || *edge == -1)) || (f == Head::acosh && *edge == 1)))
    return LimitOutcome::declined();
  const int e = sgn(*edge);
  const std::optional<int> side = approach_side(p, ctx, u, L);
  if (!side) return LimitOutcome::declined();
  const int inside = f == Head::acosh ? 1 : -e;
  if (*side != inside) return LimitOutcome::not_real();
  const ExprId half_pi = pool.mul({pool.rational_i32(e, 2), pi_symbol(pool)});
  switch (f) {
    case Head::asin: return LimitOutcome::of(half_pi);
    case Head::acos: return LimitOutcome::of(e > 0 ? pool.integer_i32(0) : pi_symbol(pool));
    case Head::atanh: return LimitOutcome::of(e > 0 ? pool.pos_infinity() : neg_infinity(pool));
    default: return LimitOutcome::of(pool.integer_i32(0));  // acosh(1)
  }
}

LimitOutcome of_function(const LimitProblem& p, LimitContext& ctx, Head f, ExprId u) {
  ExprPool& pool = ctx.pool;
  const LimitOutcome lu = limit_core(p.with(u, p.depth + 1), ctx);
  if (!lu.is_value()) return LimitOutcome::declined();
  if (is_infinite_value(pool, lu.value)) {
    const InfinityLimit l = function_limit_at_infinity(head_name(f), is_pos_infinity(pool, lu.value), pool);
    switch (l.kind) {
      case InfinityLimit::Kind::Finite: return LimitOutcome::of(tidy_limit_value(l.value, pool));
      case InfinityLimit::Kind::PosInf: return LimitOutcome::of(pool.pos_infinity());
      case InfinityLimit::Kind::NegInf: return LimitOutcome::of(neg_infinity(pool));
      case InfinityLimit::Kind::None: return LimitOutcome::declined();
    }
  }
  if (f == Head::floor || f == Head::ceil || f == Head::round) {
    if (auto v = step_at(pool, f, lu.value)) return LimitOutcome::of(*v);
    return LimitOutcome::declined();
  }
  // The table speaks of the real line: a complex limit may sit on a branch cut.
  if (!is_free_of(lu.value, pool.imaginary_unit(), pool)) return LimitOutcome::declined();
  if (!continuous_at(pool, f, lu.value)) return at_domain_edge(p, ctx, f, u, lu.value);
  return LimitOutcome::of(tidy_limit_value(pool.func(head_name(f), {lu.value}), pool));
}

// u^c with c constant: +-infinity^c by the sign of c, L^c for a limit L > 0.
LimitOutcome of_power(const LimitProblem& p, LimitContext& ctx, ExprId u, ExprId c) {
  ExprPool& pool = ctx.pool;
  const LimitOutcome lu = limit_core(p.with(u, p.depth + 1), ctx);
  if (!lu.is_value()) return LimitOutcome::declined();
  if (is_pos_infinity(pool, lu.value)) {
    const std::optional<int> s = sign_of(pool, c);
    if (!s) return LimitOutcome::declined();
    return LimitOutcome::of(*s > 0 ? pool.pos_infinity() : *s < 0 ? pool.integer_i32(0) : pool.integer_i32(1));
  }
  if (is_infinite_value(pool, lu.value) || !positive(pool, lu.value)) return LimitOutcome::declined();
  return LimitOutcome::of(tidy_limit_value(pool.pow(lu.value, c), pool));
}

// The terms of a sum, or of a product with one sum among its factors once the
// other factors are multiplied into each term ((x + cos x)/x is 1 + cos(x)/x).
// One level, so the work is one product per term of that sum.
std::optional<std::vector<ExprId>> terms_of(ExprPool& pool, ExprId e) {
  const ExprData& d = pool.node(e);
  if (const auto* a = std::get_if<node::Add>(&d)) return a->children;
  const auto* m = std::get_if<node::Mul>(&d);
  if (!m) return std::nullopt;
  std::optional<size_t> sum_at;
  for (size_t i = 0; i < m->children.size(); ++i)
    if (std::holds_alternative<node::Add>(pool.node(m->children[i]))) {
      if (sum_at) return std::nullopt;
      sum_at = i;
    }
  if (!sum_at) return std::nullopt;
  const std::vector<ExprId> factors = m->children;
  const std::vector<ExprId> sum = std::get<node::Add>(pool.node(factors[*sum_at])).children;
  std::vector<ExprId> out;
  out.reserve(sum.size());
  for (ExprId t : sum) {
    std::vector<ExprId> p = factors;
    p[*sum_at] = t;
    out.push_back(simplify(pool.mul(std::move(p)), pool).value);
  }
  return out;
}

// Whether the exact value of e at a rational point passes what exact
// arithmetic forms. Its limit is that value, which could not be written out;
// nested squarings of x + 1 would otherwise be asked for level by level, each
// trying every rule, down to the level where the value fits. A power is not
// asked: its limit is written as a power (2^(2^60)), which a factor 0 still
// cancels.
bool value_too_large(ExprPool& pool, ExprId e, const LimitProblem& p) {
  if (std::holds_alternative<node::Pow>(pool.node(e))) return false;
  return exact_value_at(e, p.var, p.point, pool).too_large;
}

}  // namespace

LimitOutcome termwise_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  const std::optional<std::vector<ExprId>> terms = terms_of(pool, p.expr);
  if (!terms || terms->size() < 2) return LimitOutcome::declined();
  std::vector<ExprId> finite, rest;
  int infinite_sign = 0;
  bool undecided = false;  // a term without a limit of its own, or oo - oo
  for (ExprId t : *terms) {
    limit_poll(ctx);
    const LimitOutcome o = limit_core(p.with(t, p.depth + 1), ctx);
    if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
    if (o.is_value() && !is_infinite_value(pool, o.value)) {
      finite.push_back(o.value);
      continue;
    }
    rest.push_back(t);
    if (!o.is_value()) {
      undecided = true;
      continue;
    }
    const int s = is_pos_infinity(pool, o.value) ? 1 : -1;
    if (infinite_sign != 0 && s != infinite_sign) undecided = true;
    infinite_sign = s;
  }
  if (!rest.empty() && !undecided) return LimitOutcome::of(infinite_sign > 0 ? pool.pos_infinity() : neg_infinity(pool));
  if (!rest.empty()) {
    // The terms without a finite limit as one sum, where their poles may
    // cancel (−1/x + cos(x)/x beside Si(x)), the finite ones added after.
    if (rest.size() < 2 || finite.empty()) return LimitOutcome::declined();
    const ExprId sum = pool.add(std::move(rest));
    const LimitOutcome o = limit_core(p.with(sum, p.depth + 1), ctx);
    if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
    if (!o.is_value()) return LimitOutcome::declined();
    if (is_infinite_value(pool, o.value)) return o;
    finite.push_back(o.value);
  }
  return LimitOutcome::of(tidy_limit_value(pool.add(std::move(finite)), pool));
}

LimitOutcome factorwise_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto* m = std::get_if<node::Mul>(&pool.node(p.expr));
  if (!m) return LimitOutcome::declined();
  const std::vector<ExprId> factors = m->children;
  std::vector<ExprId> finite;
  bool infinite = false;
  int sign = 1;
  // A run of equal factors is one limit, raised to the run's length: nested
  // squarings would otherwise ask for the limit of each level twice, 2^60
  // limits for sixty levels.
  for (size_t i = 0; i < factors.size();) {
    size_t j = i + 1;
    while (j < factors.size() && factors[j] == factors[i]) ++j;
    const ExprId f = factors[i];
    const size_t run = j - i;
    i = j;
    limit_poll(ctx);
    if (value_too_large(pool, f, p)) return LimitOutcome::declined();
    const LimitOutcome o = limit_core(p.with(f, p.depth + 1), ctx);
    if (o.kind == LimitOutcome::Kind::Failed && o.error.kind == LimitError::Kind::DepthExceeded) return o;
    if (!o.is_value()) return LimitOutcome::declined();
    if (is_infinite_value(pool, o.value)) {
      infinite = true;
      if (!is_pos_infinity(pool, o.value) && run % 2 == 1) sign = -sign;
    } else if (run == 1) {
      finite.push_back(o.value);
    } else {
      const ExprId times = pool.integer_i64(int64_t(run));
      finite.push_back(pool.pow(o.value, times));
    }
  }
  if (!infinite) return LimitOutcome::of(tidy_limit_value(pool.mul(std::move(finite)), pool));
  for (ExprId v : finite) {
    const std::optional<int> s = sign_of(pool, v);
    if (!s || *s == 0) return LimitOutcome::declined();  // 0 * oo, or a sign not known
    sign *= *s;
  }
  return LimitOutcome::of(sign > 0 ? pool.pos_infinity() : neg_infinity(pool));
}

LimitOutcome composition_limit(const LimitProblem& p, LimitContext& ctx) {
  ExprPool& pool = ctx.pool;
  limit_poll(ctx);
  const ExprData& d = pool.node(p.expr);
  if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
    const Head h = pool.head(p.expr);
    // Exponentials and logarithms are the most-rapidly-varying method's own.
    if (h == Head::Unknown || h == Head::exp || h == Head::log || is_free_of(f->args[0], p.var, pool))
      return LimitOutcome::declined();
    // |b^e| = |b|^e for a real exponent, whatever the phase of b^e
    // (|(-x/(x + 1))^x| at infinity).
    if (const auto* w = std::get_if<node::Pow>(&pool.node(f->args[0]));
        h == Head::abs && w && real_on_the_approach(pool, w->exp, p)) {
      const node::Pow pw = *w;
      const ExprId base = pool.func("abs", {pw.base});
      return limit_core(p.with(pool.pow(base, pw.exp), p.depth + 1), ctx);
    }
    return of_function(p, ctx, h, f->args[0]);
  }
  if (const auto* w = std::get_if<node::Pow>(&d); w && is_free_of(w->exp, p.var, pool))
    return of_power(p, ctx, w->base, w->exp);
  return LimitOutcome::declined();
}

}  // namespace quorvane
