#include "integrate/algebraic/substitution/pullback.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/algebraic/substitution/subst_steps.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/memo_rewriter.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/depth_guard.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr int64_t kLargestExponent = 12;
// The largest power of u a split may write: beyond it the pulled-back
// integrand asks the inner integration for dense polynomials of that degree
// (∫x^(10¹²)/√(1 − x²) would), so the split is refused before any of that work.
constexpr int64_t kMaxPulledExponent = 1024;
// Where F′ and f are compared, then the same points negated: radicands of odd
// roots, and of even roots of odd powers, take both signs of x.
constexpr std::array<double, 12> kCheckPoints = {0.13, 0.29, 0.41, 0.57, 0.68, 0.83, 1.15, 1.4, 1.7, 2.3, 3.1, 4.2};
constexpr int kMinAgreeingPoints = 3;

bool is_non_integer_rational(ExprId e, const ExprPool& pool) {
  const auto* r = std::get_if<node::Rational>(&pool.node(e));
  return r && r->value.inner.get_den() != 1;
}

bool is_root_call(ExprId e, const ExprPool& pool) {
  const Head h = pool.head(e);
  return (h == Head::sqrt || h == Head::cbrt) && std::get<node::Func>(pool.node(e)).args.size() == 1;
}

// ⌊a/n⌋ and a − n·⌊a/n⌋ for n > 0.
std::pair<int64_t, int64_t> floor_divmod(int64_t a, int64_t n) {
  int64_t q = a / n;
  if (a % n != 0 && a < 0) --q;
  return {q, a - q * n};
}

class Splitter : public MemoRewriter<Splitter, std::optional<PullbackSplit>> {
 public:
  Splitter(ExprId x, ExprId u, int64_t n, ExprPool& pool) : x_(x), u_(u), n_(n), pool_(pool) {}

  std::optional<PullbackSplit> split(ExprId e) { return rewrite(e); }

 private:
  friend MemoRewriter;

  bool free(ExprId e) { return is_free_of_rec(e, x_, pool_, free_memo_); }

  // g·u^q, with q checked against the cap.
  std::optional<ExprId> times_u_power(std::vector<ExprId> factors, int64_t q) {
    if (q < -kMaxPulledExponent || q > kMaxPulledExponent) return std::nullopt;
    if (q != 0) {
      const ExprId e = pool_.integer_i64(q);
      factors.push_back(pool_.pow(u_, e));
    }
    return pool_.mul(std::move(factors));
  }

  std::optional<PullbackSplit> compute(ExprId e) {
    if (e == x_) return PullbackSplit{pool_.integer_i32(1), 1};
    if (free(e)) return PullbackSplit{e, 0};
    const ExprData& d = pool_.node(e);
    if (const auto* a = std::get_if<node::Add>(&d)) {
      std::vector<ExprId> gs;
      std::optional<int64_t> k;
      for (ExprId c : a->children) {
        auto s = split(c);
        if (!s || (k && *k != s->k)) return std::nullopt;
        k = s->k;
        gs.push_back(s->g);
      }
      return PullbackSplit{pool_.add(std::move(gs)), *k};
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      std::vector<ExprId> gs;
      int64_t total = 0;
      for (ExprId c : m->children) {
        auto s = split(c);
        if (!s || __builtin_add_overflow(total, s->k, &total)) return std::nullopt;
        gs.push_back(s->g);
      }
      auto [q, r] = floor_divmod(total, n_);
      auto g = times_u_power(std::move(gs), q);
      if (!g) return std::nullopt;
      return PullbackSplit{*g, r};
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      auto b = split(p->base);
      if (!b) return std::nullopt;
      const auto* m = std::get_if<node::Integer>(&pool_.node(p->exp));
      if (m && m->value.fits_i64()) {
        int64_t km = 0;
        if (__builtin_mul_overflow(b->k, m->value.to_i64(), &km)) return std::nullopt;
        auto [q, r] = floor_divmod(km, n_);
        auto g = times_u_power({pool_.pow(b->g, p->exp)}, q);
        if (!g) return std::nullopt;
        return PullbackSplit{*g, r};
      }
      if (b->k != 0) return std::nullopt;
      return PullbackSplit{pool_.pow(b->g, p->exp), 0};
    }
    if (const auto* c = std::get_if<node::Func>(&d)) {
      std::vector<ExprId> args;
      for (ExprId a : c->args) {
        auto s = split(a);
        if (!s || s->k != 0) return std::nullopt;
        args.push_back(s->g);
      }
      return PullbackSplit{pool_.func(c->name, std::move(args)), 0};
    }
    return std::nullopt;
  }

  ExprId x_, u_;
  int64_t n_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_memo_;
};

// Whether D and f agree wherever both have finite values at the check points
// and their negatives, at enough of them; one disagreeing point rejects.
bool agrees_at_check_points(ExprId D, ExprId f, ExprId x, const ExprPool& pool) {
  int agreeing = 0;
  for (double sign : {1.0, -1.0}) {
    for (double p : kCheckPoints) {
      const F64Bindings at{{x, sign * p}};
      F64Memo memo_d, memo_f;
      const auto d = eval_f64_node(D, at, pool, memo_d);
      const auto v = eval_f64_node(f, at, pool, memo_f);
      if (!d || !v || !std::isfinite(*d) || !std::isfinite(*v)) continue;
      if (!samples_agree(*d, *v)) return false;
      ++agreeing;
    }
  }
  return agreeing >= kMinAgreeingPoints;
}

// Whether C has a real value wherever f has one among the check points: an
// inner answer such as log(√(3 − u) − √3), complex by a constant, would pass
// the derivative checks but is no real antiderivative.
bool real_where_integrand_is(ExprId C, ExprId f, ExprId x, const ExprPool& pool) {
  for (double sign : {1.0, -1.0})
    for (double p : kCheckPoints) {
      const F64Bindings at{{x, sign * p}};
      const auto v = try_eval_f64(f, at, pool);
      if (!v || !std::isfinite(*v)) continue;
      const auto c = try_eval_f64(C, at, pool);
      if (!c || !std::isfinite(*c)) return false;
    }
  return true;
}

// C = (1/n)·G(xⁿ) for one n, through its checks; none when this n fails.
// A budget stop unwinds or returns as the error.
std::optional<StrategyOutcome> pull_back_once(ExprId f, ExprId x, ExprId u, int64_t n, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  auto split = Splitter(x, u, n, pool).split(f);
  if (!split || split->k != n - 1 || !is_free_of(split->g, x, pool)) return std::nullopt;
  const ExprId g = simplify(split->g, pool).value;
  if (is_free_of(g, u, pool)) return std::nullopt;
  if (!algebraic_substitution_allowed(ctx)) return std::nullopt;
  IntegrationResult inner = integrate_substituted(g, u, ctx);
  if (auto* e = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*e)) return StrategyOutcome{std::move(*e)};
    return std::nullopt;
  }
  DerivedExpr& G = std::get<DerivedExpr>(inner);
  const ExprId n_node = pool.integer_i64(n);
  const ExprId x_to_n = pool.pow(x, n_node);
  const SubsMap back{{u, x_to_n}};
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId F = subs(G.value, back, pool);
  DerivedExpr C = simplify(pool.mul({pool.pow(n_node, minus_one), F}), pool);
  auto D = diff(C.value, x, pool);
  if (!D) return std::nullopt;
  if (!agrees_at_check_points(simplify(D->value, pool).value, f, x, pool) ||
      !real_where_integrand_is(C.value, f, x, pool))
    return std::nullopt;
  std::vector<RewriteStep> steps = steps_back_substituted(std::move(G.steps), back, pool);
  extend_steps(steps, std::move(C.steps));
  StrategyOutcome out = gated(C.value, f, x, pool, "alg_power_pullback", std::move(steps));
  if (std::holds_alternative<IntegrationError>(out)) return std::nullopt;
  return out;
}

}  // namespace

bool has_fractional_power(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (is_free_of_rec(id, x, pool, free_memo)) return false;
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      if (is_non_integer_rational(p->exp, pool)) return true;
      enter(p->base);
      enter(p->exp);
      return false;
    }
    if (is_root_call(id, pool)) return true;
    if (const auto* a = std::get_if<node::Add>(&d)) for (ExprId c : a->children) enter(c);
    if (const auto* m = std::get_if<node::Mul>(&d)) for (ExprId c : m->children) enter(c);
    if (const auto* c = std::get_if<node::Func>(&d)) for (ExprId a : c->args) enter(a);
    return false;
  });
}

std::optional<PullbackSplit> pullback_split(ExprId e, ExprId x, ExprId u, int64_t n, ExprPool& pool) {
  require_walkable(pool, e);
  return Splitter(x, u, n, pool).split(e);
}

StrategyOutcome power_pullback(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const ExprId u = pool.symbol("$pullback_u$", Domain::Real);
  // Never inside the integration of an integrand this strategy pulled back.
  if (x == u || !has_fractional_power(f, x, pool)) return Declined{};
  require_walkable(pool, f);
  for (int64_t n = kLargestExponent; n >= 2; --n) {
    budget_poll();
    if (auto r = pull_back_once(f, x, u, n, ctx)) return std::move(*r);
  }
  return Declined{};
}

}  // namespace quorvane
