#include "definite/routes/half_line.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>

#include "eval/evaluate.hpp"
#include "definite/base/enclosure.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::optional<std::variant<HalfLineIntegrand, HalfLineDivergent>> half_line_integrand(ExprId f, ExprId x, ExprId a,
                                                                                       ExprId b, ExprPool& pool) {
  const bool a_inf = is_infinite(a, pool), b_inf = is_infinite(b, pool);
  if (a_inf == b_inf) return std::nullopt;
  const ExprId inf_bound = a_inf ? a : b, end = a_inf ? b : a;
  ExactBindings none;
  auto c = eval_exact(end, pool, none);
  if (!c) return std::nullopt;
  auto pair = expr_to_qpoly_pair(f, x, pool);
  if (!pair) pair = expr_to_qpoly_pair(simplify(f, pool).value, x, pool);
  if (!pair) return std::nullopt;
  QPoly n = qpoly_trimmed(pair->first), d = qpoly_trimmed(pair->second);
  if (d.empty()) return std::nullopt;
  if (!n.empty()) {
    const QPoly g = qpoly_gcd(n, d);
    if (qpoly_degree(g) >= 1) {
      n = qpoly_quo(n, g);
      d = qpoly_quo(d, g);
    }
  }
  const int64_t dn = qpoly_degree(n), dd = qpoly_degree(d);
  if (!n.empty() && dd - dn < 2)
    return HalfLineDivergent{fmt::format(
        "the rational integrand decays like x^({}) at infinity (deg = {} and {}), so its integral over a half line "
        "diverges",
        dn - dd, dd, dn)};
  const bool upward_to_plus = inf_bound == pool.pos_infinity();
  // x = c − 1 + 1/t toward +∞, x = c + 1 − 1/t toward −∞; dx = ∓dt/t², t from 1 down to 0.
  const ExprId t = pool.symbol("__half_line_t", Domain::Real);
  const ExprId inv_t = pool.pow(t, pool.integer_i64(-1));
  const mpq_class shift_value = upward_to_plus ? mpq_class(*c - 1) : mpq_class(*c + 1);
  const ExprId shift = pool.from_rational(shift_value);
  const ExprId xt = pool.add({shift, upward_to_plus ? inv_t : pool.mul({pool.integer_i64(-1), inv_t})});
  const ExprId fn = rational_function_expr(n, d, x, pool);
  const ExprId mapped = pool.mul({subs(fn, SubsMap{{x, xt}}, pool), pool.pow(t, pool.integer_i64(-2))});
  auto tp = expr_to_qpoly_pair(mapped, t, pool);
  if (!tp) return std::nullopt;
  QPoly tn = qpoly_trimmed(tp->first), td = qpoly_trimmed(tp->second);
  if (td.empty()) return std::nullopt;
  if (!tn.empty()) {
    const QPoly g = qpoly_gcd(tn, td);
    if (qpoly_degree(g) >= 1) {
      tn = qpoly_quo(tn, g);
      td = qpoly_quo(td, g);
    }
  }
  // ∫_c^∞ = ∫_0^1 g dt; ∫_{−∞}^c = ∫_0^1 g dt as well (both orientations flip together).
  const int sign = a_inf ? (upward_to_plus ? -1 : 1) : (upward_to_plus ? 1 : -1);
  return HalfLineIntegrand{rational_function_expr(tn, td, t, pool), t, sign};
}

namespace {

// e with x written through the map: exp(k·x + β) as exp(β)·t^(−k) under
// x = −log t, log(x) as 1/t under x = exp(1/t), and x elsewhere as x_of_t.
// Shared nodes are rewritten once.
ExprId through_map(ExprId e, ExprId x, ExprId x_of_t, ExprId t, bool exponential, ExprPool& pool,
                   absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  if (depth > 256) return subs(e, SubsMap{{x, x_of_t}}, pool);
  ExprId out = e;
  const auto* fn = std::get_if<node::Func>(&pool.node(e));
  if (e == x) {
    out = x_of_t;
  } else if (fn && fn->args.size() == 1 && exponential && pool.head(e) == Head::exp) {
    // exp(u) with u = k·x + β, k a rational number.
    const ExprId u = fn->args[0];
    const ExprId beta = simplify(subs(u, SubsMap{{x, pool.integer_i64(0)}}, pool), pool).value;
    const ExprId k = simplify(subs(pool.add({u, pool.mul({pool.integer_i64(-1), beta})}), SubsMap{{x, pool.integer_i64(1)}}, pool), pool).value;
    const ExprId rest = simplify(pool.add({u, pool.mul({pool.integer_i64(-1), beta}), pool.mul({pool.integer_i64(-1), k, x})}), pool).value;
    if (is_number(pool, k) && is_integer_value(pool, rest, 0) && is_free_of(beta, x, pool))
      out = pool.mul({pool.func("exp", {beta}), pool.pow(t, pool.mul({pool.integer_i64(-1), k}))});
    else
      out = subs(e, SubsMap{{x, x_of_t}}, pool);
  } else if (fn && fn->args.size() == 1 && !exponential && fn->args[0] == x &&
             (pool.head(e) == Head::log || pool.head(e) == Head::ln)) {
    out = pool.pow(t, pool.integer_i64(-1));
  } else {
    ChildList kids, mapped;
    for_each_child(pool.node(e), Children::All, [&](ExprId c) { kids.push_back(c); });
    for (ExprId c : kids) mapped.push_back(through_map(c, x, x_of_t, t, exponential, pool, memo, depth + 1));
    if (!std::ranges::equal(kids, mapped)) out = with_children(pool, e, mapped);
    // (A·B)^k as A^k·B^k for an integer k, so that the map's factors cancel
    // against those of dx (exp(1/t)·t⁻² over (exp(1/t)·t⁻²)).
    const auto* p = std::get_if<node::Pow>(&pool.node(out));
    if (const auto* m = p ? std::get_if<node::Mul>(&pool.node(p->base)) : nullptr; m && is_integer_exponent(pool, p->exp)) {
      std::vector<ExprId> powers;
      for (ExprId c : m->children) powers.push_back(pool.pow(c, p->exp));
      out = pool.mul(std::move(powers));
    }
  }
  memo.emplace(e, out);
  return out;
}

// g over a rational function in t with common factors cancelled, so that a
// removable point at t = 0 (1/(t·(1/t − 1))) is gone; g itself otherwise.
ExprId cancelled(ExprId g, ExprId t, ExprPool& pool) {
  auto pair = expr_to_qpoly_pair(g, t, pool);
  if (!pair) return g;
  QPoly n = qpoly_trimmed(pair->first), d = qpoly_trimmed(pair->second);
  if (d.empty() || n.empty()) return g;
  const QPoly common = qpoly_gcd(n, d);
  return rational_function_expr(qpoly_quo(n, common), qpoly_quo(d, common), t, pool);
}

}  // namespace

std::vector<HalfLineMap> half_line_maps(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const bool a_inf = is_infinite(a, pool), b_inf = is_infinite(b, pool);
  if (a_inf == b_inf) return {};
  const ExprId inf_bound = a_inf ? a : b, end = a_inf ? b : a;
  const std::optional<double> c0 = eval_with_pi(end, pool);
  if (!c0 || !std::isfinite(*c0)) return {};
  // ∫_c^∞ runs upward when c is the lower bound; toward −∞, f(−x) over [−c, ∞).
  const bool toward_plus = inf_bound == pool.pos_infinity();
  const int sign = (a_inf ? -1 : 1) * (toward_plus ? 1 : -1);
  const ExprId minus_one = pool.integer_i64(-1);
  const ExprId g0 = toward_plus ? f : subs(f, SubsMap{{x, pool.mul({minus_one, x})}}, pool);
  const double c = toward_plus ? *c0 : -*c0;
  const ExprId t = pool.symbol("__half_line_s", Domain::Positive);
  const ExprId inv_t = pool.pow(t, minus_one);
  std::vector<HalfLineMap> out;
  auto mapped = [&](ExprId phi, ExprId dphi, bool exponential, double tau) {
    if (!(std::isfinite(tau) && tau > 0)) return;
    absl::flat_hash_map<ExprId, ExprId> memo;
    const ExprId g = simplify(pool.mul({through_map(g0, x, phi, t, exponential, pool, memo), dphi}), pool).value;
    out.push_back({cancelled(g, t, pool), t, tau, sign});
  };
  // x = −log t, dx = −dt/t: t from e^−c down to 0.
  if (std::fabs(c) < 600) mapped(pool.mul({minus_one, pool.func("log", {t})}), inv_t, true, std::exp(-c));
  // x = exp(1/t), dx = −exp(1/t)/t² dt: t from 1/log c down to 0.
  if (c > 1) {
    const ExprId e = pool.func("exp", {inv_t});
    mapped(e, pool.mul({e, pool.pow(t, pool.integer_i64(-2))}), false, 1 / std::log(c));
  }
  return out;
}

}  // namespace quorvane
