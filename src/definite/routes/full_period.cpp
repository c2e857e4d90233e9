/*
 * Turns an integral of sin x, cos x and tan x over one full period into a rational integral over
 * the real line and hands that to residue_route. The bounds are tested first, then HalfAngle
 * rewrites the integrand bottom-up in t, and the factor from dx is multiplied in before
 * simplification. A shape that HalfAngle cannot rewrite, or a decline by the residue route, gives
 * none, while a divergence comes back as an error result.
 */
#include "definite/routes/full_period.hpp"

#include <absl/container/flat_hash_map.h>

#include "definite/routes/residue_route.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr unsigned kMaxDepth = 256;

// f with sin x, cos x and tan x replaced by their rational forms in t; none
// when f holds x elsewhere, a symbol other than x, or a non-integer power.
struct HalfAngle {
  ExprPool& pool;
  ExprId x, t, sin_t, cos_t, tan_t;
  // Holds declines as well as rewrites, so a shared subexpression is visited once. Entries depend
  // on x and t, so the map must not outlive this pair.
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo;

  std::optional<ExprId> run(ExprId e, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<ExprId> out = visit(e, depth);
    memo.emplace(e, out);
    return out;
  }

  std::optional<ExprId> visit(ExprId e, unsigned depth) {
    const ExprData& d = pool.node(e);
    if (std::holds_alternative<node::Integer>(d) || std::holds_alternative<node::Rational>(d)) return e;
    if (const auto* f = std::get_if<node::Func>(&d)) {
      // The argument must be x itself; sin(2x) is declined, since no multiple-angle expansion is
      // done here.
      if (f->args.size() != 1 || f->args[0] != x) return std::nullopt;
      switch (pool.head(e)) {
        case Head::sin: return sin_t;
        case Head::cos: return cos_t;
        case Head::tan: return tan_t;
        default: return std::nullopt;
      }
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      // A fractional power of a rational function is in general not rational, so the residue route
      // could not take it.
      if (!std::holds_alternative<node::Integer>(pool.node(p->exp))) return std::nullopt;
      const std::optional<ExprId> base = run(p->base, depth + 1);
      if (!base) return std::nullopt;
      return pool.pow(*base, p->exp);
    }
    const std::vector<ExprId>* kids = nullptr;
    if (const auto* s = std::get_if<node::Add>(&d)) kids = &s->children;
    if (const auto* m = std::get_if<node::Mul>(&d)) kids = &m->children;
    // A bare x ends here, as does any other leaf that is not a number.
    if (!kids) return std::nullopt;
    std::vector<ExprId> out;
    out.reserve(kids->size());
    for (ExprId k : *kids) {
      const std::optional<ExprId> r = run(k, depth + 1);
      if (!r) return std::nullopt;
      out.push_back(*r);
    }
    return std::holds_alternative<node::Add>(d) ? pool.add(std::move(out)) : pool.mul(std::move(out));
  }
};

}  // namespace

bool is_full_period(ExprId a, ExprId b, ExprPool& pool) {
  const ExprId two_pi = pool.mul({pool.integer_i32(2), pi_symbol(pool)});
  const ExprId gap = pool.add({b, pool.mul({pool.integer_i32(-1), a}), pool.mul({pool.integer_i32(-1), two_pi})});
  // The test is one-sided: a gap that simplify does not reduce to the integer 0 counts as no full
  // period, which costs only a decline. For a = −π, b = π the gap is π + π − 2π = 0.
  const ExprId d = simplify(gap, pool).value;
  const auto* z = std::get_if<node::Integer>(&pool.node(d));
  return z && z->value.inner == 0;
}

std::optional<IntegrationResult> full_period_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  // sin, cos and tan all repeat after 2π, so once this holds the value no longer depends on a, and
  // the bounds are not used again.
  if (!is_full_period(a, b, pool)) return std::nullopt;
  // The placeholder is private to this route and real.
  const ExprId t = pool.symbol("$period_t$", Domain::Real);
  const ExprId t2 = pool.mul({t, t});
  const ExprId one_plus = pool.add({pool.integer_i32(1), t2});
  const ExprId one_minus = pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), t2})});
  const ExprId two_t = pool.mul({pool.integer_i32(2), t});
  HalfAngle h{pool, x, t,
              pool.mul({two_t, pool.pow(one_plus, pool.integer_i32(-1))}),
              pool.mul({one_minus, pool.pow(one_plus, pool.integer_i32(-1))}),
              pool.mul({two_t, pool.pow(one_minus, pool.integer_i32(-1))}),
              {}};
  const std::optional<ExprId> g = h.run(f, 0);
  if (!g) return std::nullopt;
  // dx = 2 dt / (1 + t²); x runs over a period as t runs over the real line
  // (the one point x = a + π that t = ±∞ leaves out changes nothing).
  const ExprId integrand =
      simplify(pool.mul({*g, pool.integer_i32(2), pool.pow(one_plus, pool.integer_i32(-1))}), pool).value;
  // For f = 1/(2 + cos x) the integrand is 2/(3 + t²), whose integral over the real line is 2π/√3.
  const ResidueRouteOutcome route = residue_route(integrand, t, pool);
  if (const auto* v = std::get_if<ResidueRouteValue>(&route))
    return IntegrationResult{DerivedExpr{{RewriteStep{"residue_theorem", f, v->value, {}}}, v->value}};
  if (const auto* dv = std::get_if<ResidueRouteDivergent>(&route))
    return IntegrationResult{IntegrationError::not_implemented(
        "divergent integral: the integrand has a pole on the period (after t = tan(x/2): " + dv->reason + ")")};
  return std::nullopt;
}

}  // namespace quorvane
