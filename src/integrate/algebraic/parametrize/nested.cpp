#include "integrate/algebraic/parametrize/nested.hpp"

#include <absl/container/flat_hash_map.h>

#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "derivative/diff.hpp"
#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "integrate/algebraic/parametrize/sqrt_rewrite.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// A radical node of x: its radicand and its exponent p/q (sqrt is 1/2, cbrt 1/3).
struct RadicalNode {
  ExprId radicand;
  int64_t p, q;
  bool cbrt;
};

std::optional<RadicalNode> radical_node(ExprId e, const ExprPool& pool) {
  const ExprData& d = pool.node(e);
  if (const auto* w = std::get_if<node::Pow>(&d)) {
    const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
    if (!k || !k->value.inner.get_num().fits_slong_p() || !k->value.inner.get_den().fits_slong_p()) return std::nullopt;
    return RadicalNode{w->base, k->value.inner.get_num().get_si(), k->value.inner.get_den().get_si(), false};
  }
  if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
    if (pool.head(e) == Head::sqrt) return RadicalNode{c->args[0], 1, 2, false};
    if (pool.head(e) == Head::cbrt) return RadicalNode{c->args[0], 1, 3, true};
  }
  return std::nullopt;
}

// The innermost radicals of f: those of x whose radicand holds no radical of
// x, and whether some radical of x holds another in its radicand.
struct Innermost {
  std::vector<RadicalNode> radicals;
  bool nested = false;
};

Innermost innermost_radicals(ExprId f, ExprId x, const ExprPool& pool) {
  Innermost out;
  absl::flat_hash_map<ExprId, bool> free_memo, holds_memo;
  const auto depends = [&](ExprId e) { return !is_free_of_rec(e, x, pool, free_memo); };
  // Whether e holds a radical of x anywhere below it.
  std::function<bool(ExprId)> holds_radical = [&](ExprId e) -> bool {
    if (auto it = holds_memo.find(e); it != holds_memo.end()) return it->second;
    bool found = false;
    if (depends(e)) {
      if (auto r = radical_node(e, pool); r && depends(r->radicand)) {
        found = true;
      } else {
        for_each_child(pool.node(e), Children::Operands, [&](ExprId c) { found = found || holds_radical(c); });
      }
    }
    holds_memo.emplace(e, found);
    return found;
  };
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (!depends(e)) return false;
    if (auto r = radical_node(e, pool); r && depends(r->radicand)) {
      if (holds_radical(r->radicand)) {
        out.nested = true;
        enter(r->radicand);
      } else {
        out.radicals.push_back(*r);
      }
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return out;
}

// How the innermost radicand's radicals read in t: R^(p/q) for the root
// t = R^(1/n), or Q^(p/2) as (t − s·X)^p for Euler's t = s·x + √Q.
struct InnerSubstitution {
  QPoly num, den;  // the innermost radicand as num/den
  ExprId t, big_x, back;
  int64_t index = 0;                // t = R^(1/index); 0 for Euler's substitution
  std::optional<ExprId> sqrt_in_t;  // √Q in t
};

// f with x → X(t) and the innermost radicals as powers of t or of √Q in t;
// other radicals and calls keep their form over rewritten arguments.
class NestedRewrite : public MemoRewriter<NestedRewrite, std::optional<ExprId>> {
 public:
  NestedRewrite(ExprId x, const InnerSubstitution& sub, ExprPool& pool) : x_(x), sub_(sub), pool_(pool) {}

 private:
  friend MemoRewriter;

  std::optional<ExprId> compute(ExprId e) {
    if (e == x_) return sub_.big_x;
    if (is_free_of_rec(e, x_, pool_, free_memo_)) return e;
    if (auto rebuilt = rewrite_sum_or_product(e, pool_)) return *rebuilt;
    const ExprData& d = pool_.node(e);
    if (auto r = radical_node(e, pool_); r && matches_rational_function(r->radicand, x_, sub_.num, sub_.den, pool_))
      return inner_power(r->p, r->q);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool_.node(w->exp));
      if (k && (!k->value.fits_i64() || std::abs(k->value.to_i64()) > kMaxSubstitutedPower)) return std::nullopt;
      if (!k && !std::holds_alternative<node::Rational>(pool_.node(w->exp))) return std::nullopt;
      const auto base = rewrite(w->base);
      if (!base) return std::nullopt;
      return pool_.pow(k ? *base : reduced_radicand(*base), w->exp);
    }
    if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      const Head h = pool_.head(e);
      if (h != Head::sqrt && h != Head::cbrt) return std::nullopt;
      const auto arg = rewrite(c->args[0]);
      if (!arg) return std::nullopt;
      return pool_.func(c->name, {reduced_radicand(*arg)});
    }
    return std::nullopt;
  }

  // An outer radicand that became a rational function of t, in lowest terms:
  // x − √(x² − 1) reads 1/t, not (t² + 1)/t − t, so the stages in t see a
  // radical of a polynomial. Any other radicand is kept as it is.
  ExprId reduced_radicand(ExprId e) {
    auto pair = expr_to_qpoly_pair(e, sub_.t, pool_);
    if (!pair) return e;
    QPoly num = qpoly_trimmed(std::move(pair->first)), den = qpoly_trimmed(std::move(pair->second));
    if (den.empty()) return e;
    const QPoly g = qpoly_gcd(num, den);
    if (qpoly_degree(g) > 0) {
      num = qpoly_trimmed(qpoly_divrem(num, g).first);
      den = qpoly_trimmed(qpoly_divrem(den, g).first);
    }
    const ExprId n = qpoly_to_expr(num, sub_.t, pool_);
    if (qpoly_degree(den) == 0 && den[0] == 1) return n;
    return pool_.mul({n, pool_.pow(qpoly_to_expr(den, sub_.t, pool_), pool_.integer_i32(-1))});
  }

  std::optional<ExprId> inner_power(int64_t p, int64_t q) {
    if (sub_.sqrt_in_t) {
      if (q != 2 || std::abs(p) > kMaxSubstitutedPower) return std::nullopt;
      return pool_.pow(*sub_.sqrt_in_t, pool_.integer_i64(p));
    }
    const __int128 m = __int128(sub_.index) * p;
    if (m % q != 0 || m / q > kMaxSubstitutedPower || m / q < -kMaxSubstitutedPower) return std::nullopt;
    return pool_.pow(sub_.t, pool_.integer_i64(int64_t(m / q)));
  }

  ExprId x_;
  const InnerSubstitution& sub_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// c1·T + c0 over d1·T + d0, unsimplified.
ExprId linear_fraction(ExprPool& pool, ExprId T, const mpq_class& c1, const mpq_class& c0, const mpq_class& d1,
                       const mpq_class& d0) {
  const ExprId n = pool.add({pool.mul({pool.from_rational(c1), T}), pool.from_rational(c0)});
  const ExprId d = pool.add({pool.mul({pool.from_rational(d1), T}), pool.from_rational(d0)});
  return pool.mul({n, pool.pow(d, pool.integer_i32(-1))});
}

// The rational square root of a positive rational, if it has one.
std::optional<mpq_class> rational_sqrt(const mpq_class& v) {
  if (v <= 0) return std::nullopt;
  if (!mpz_perfect_square_p(v.get_num().get_mpz_t()) || !mpz_perfect_square_p(v.get_den().get_mpz_t())) return std::nullopt;
  mpz_class n, d;
  mpz_sqrt(n.get_mpz_t(), v.get_num().get_mpz_t());
  mpz_sqrt(d.get_mpz_t(), v.get_den().get_mpz_t());
  return mpq_class(n, d);
}

// The substitution for the innermost radicals, all of one radicand R: t =
// R^(1/lcm) for R linear over linear, Euler's for R quadratic with a square
// leading coefficient and only half-integer powers of it.
std::optional<InnerSubstitution> inner_substitution(const std::vector<RadicalNode>& radicals, ExprId x,
                                                    IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const ExprId R = radicals.front().radicand;
  int64_t n = 1;
  bool any_cbrt = false, any_power = false, even = false;
  for (const RadicalNode& r : radicals) {
    if (r.radicand != R || r.q < 2 || r.q > kMaxRootIndex) return std::nullopt;
    n = std::lcm(n, r.q);
    if (n > kMaxRootIndex) return std::nullopt;
    (r.cbrt ? any_cbrt : any_power) = true;
    even = even || r.q % 2 == 0;
  }
  auto pair = expr_to_qpoly_pair(R, x, pool);
  if (!pair) return std::nullopt;
  InnerSubstitution sub;
  sub.num = qpoly_trimmed(std::move(pair->first));
  sub.den = qpoly_trimmed(std::move(pair->second));
  const int64_t dn = qpoly_degree(sub.num), dd = qpoly_degree(sub.den);
  sub.t = placeholder(pool, "$nested_t" + std::to_string(ctx.substitution_depth) + "$");
  if (dn <= 1 && dd <= 1 && (dn == 1 || dd == 1)) {
    // cbrt(R) is R^(1/3) only where R ≥ 0; there a root of even index leaves f without a real value.
    if (any_cbrt && (any_power || n != 3) && !even) return std::nullopt;
    const mpq_class b0 = qpoly_coeff(sub.num, 0), b1 = qpoly_coeff(sub.num, 1), d0 = qpoly_coeff(sub.den, 0),
                    d1 = qpoly_coeff(sub.den, 1);
    if (b1 * d0 - b0 * d1 == 0) return std::nullopt;
    // tⁿ = (b0 + b1·x)/(d0 + d1·x) gives x = (d0·tⁿ − b0)/(b1 − d1·tⁿ).
    sub.index = n;
    sub.big_x = linear_fraction(pool, pool.pow(sub.t, pool.integer_i64(n)), -d0, b0, d1, -b1);
    sub.back = any_cbrt && !any_power && n == 3 ? pool.func("cbrt", {R})
               : n == 2                        ? pool.func("sqrt", {R})
                                               : pool.pow(R, pool.rational_i32(1, int32_t(n)));
    return sub;
  }
  if (n != 2 || any_cbrt || dd != 0 || dn != 2) return std::nullopt;
  // Q = a·x² + b·x + c with a = s²: t = s·x + √Q gives x = (t² − c)/(b + 2s·t), √Q = t − s·x.
  const mpq_class a = qpoly_coeff(sub.num, 2) / sub.den[0], b = qpoly_coeff(sub.num, 1) / sub.den[0],
                  c = qpoly_coeff(sub.num, 0) / sub.den[0];
  const auto s = rational_sqrt(a);
  if (!s) return std::nullopt;
  const ExprId t_squared = pool.pow(sub.t, pool.integer_i32(2));
  sub.big_x = pool.mul({pool.add({t_squared, pool.from_rational(-c)}),
                        pool.pow(pool.add({pool.mul({pool.from_rational(2 * *s), sub.t}), pool.from_rational(b)}),
                                 pool.integer_i32(-1))});
  sub.sqrt_in_t = pool.add({sub.t, pool.mul({pool.from_rational(-*s), sub.big_x})});
  sub.back = pool.add({pool.mul({pool.from_rational(*s), x}), pool.func("sqrt", {R})});
  return sub;
}

}  // namespace

StrategyOutcome integrate_nested_radicals(ExprId f, ExprId x, IntegrationContext& ctx) {
  if (!algebraic_substitution_allowed(ctx)) return Declined{};
  ExprPool& pool = ctx.pool;
  const Innermost inner = innermost_radicals(f, x, pool);
  if (!inner.nested || inner.radicals.empty()) return Declined{};
  const auto sub = inner_substitution(inner.radicals, x, ctx);
  if (!sub) return Declined{};
  const auto g = NestedRewrite(x, *sub, pool).rewrite(f);
  if (!g) return Declined{};
  const auto dx = diff(sub->big_x, sub->t, pool);
  if (!dx) return Declined{};
  const ExprId h = simplify(pool.mul({*g, simplify(dx->value, pool).value}), pool).value;

  const auto big_h = integrate_parametrised(h, sub->t, ctx);
  if (!big_h) return big_h.error();
  if (!*big_h) return Declined{};
  const auto expanded = expand_rootsums_in_result(**big_h, pool);
  if (!expanded) return Declined{};
  const ExprId R = inner.radicals.front().radicand;
  const ExprId in_x = simplify(subs(*expanded, SubsMap{{sub->t, sub->back}}, pool), pool).value;
  const ExprId F = real_logarithms(in_x, f, R, x, pool);
  if (!certify_candidate(F, f, R, x, pool)) return Declined{};
  return substitution_answer(F, f, x, pool, "algebraic_nested_radical_substitution");
}

}  // namespace quorvane
