/*
 * Integrates a function holding abs, sign or heaviside of rational polynomials in x by cutting the
 * interval where those polynomials vanish. Each call has a fixed sign between neighbouring cuts,
 * so it is replaced there by a plain expression, and the caller's integrator handles the piece.
 * Every piece must pass the numeric enclosure check before the values are summed. A step that
 * cannot be settled gives up the whole split with none, while a budget failure is handed back as
 * it is.
 */
#include "definite/sign_split.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "definite/value_check.hpp"
#include "eval/float_eval.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "poly/puiseux.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr int64_t kMaxArgumentDegree = 64;
constexpr size_t kMaxPieces = 64;
// Bounds the explicit walk that collects arguments and, more importantly, the recursion that
// rewrites f, which uses the call stack.
constexpr unsigned kMaxDepth = 512;

bool is_sign_call(Head h) { return h == Head::abs || h == Head::sign || h == Head::heaviside; }

// Only pi is bound, and infinite or NaN results are turned into none, so an infinite bound never
// reaches the comparisons and midpoints below.
std::optional<double> value_f64(ExprId e, ExprPool& pool) {
  const std::optional<double> v = try_eval_f64(e, F64Bindings{{pi_symbol(pool), std::numbers::pi}}, pool);
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// The arguments of abs, sign and heaviside that depend on x; none when one is
// not a polynomial in x with rational coefficients.
std::optional<std::vector<QPoly>> sign_arguments(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<QPoly> out;
  absl::flat_hash_map<ExprId, bool> seen;
  std::vector<std::pair<ExprId, unsigned>> stack{{f, 0}};
  while (!stack.empty()) {
    budget_poll();
    const auto [e, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxDepth) return std::nullopt;
    // Shared nodes are visited once, and a subtree without x is skipped because its sign calls do
    // not change along the interval and need no cut.
    if (!seen.emplace(e, true).second || is_free_of(e, x, pool)) continue;
    if (const auto* fn = std::get_if<node::Func>(&pool.node(e)); fn && is_sign_call(pool.head(e))) {
      if (fn->args.size() != 1) return std::nullopt;
      std::optional<QPoly> p = expr_to_qpoly(fn->args[0], x, pool);
      if (!p || qpoly_degree(*p) > kMaxArgumentDegree) return std::nullopt;
      out.push_back(std::move(*p));
    }
    for_each_child(pool.node(e), Children::All, [&](ExprId k) { stack.push_back({k, depth + 1}); });
  }
  return out;
}

// The exact real roots of p strictly inside (lo, hi), as (value, node); none
// when p has a root there that is neither rational nor a root of the
// quadratic left after the rational ones are divided out.
std::optional<std::vector<std::pair<double, ExprId>>> roots_inside(const QPoly& p, ExprId x, double lo, double hi,
                                                                   ExprPool& pool) {
  // A constant argument never changes sign, so it adds no cut.
  if (qpoly_degree(p) <= 0) return std::vector<std::pair<double, ExprId>>{};
  const ExprId as_expr = qpoly_to_expr(p, x, pool);
  const auto isolated = real_roots(as_expr, x, pool);
  if (!isolated) return std::nullopt;
  // The isolated roots inside the interval are counted first, to prove later that an exact form
  // was found for each of them.
  size_t expected = 0;
  for (const RootInterval& r : *isolated) {
    const double rlo = r.lo_f64(), rhi = r.hi_f64();
    if (rhi <= lo || rlo >= hi) continue;
    if (rlo <= lo || rhi >= hi) {
      if (r.lo != r.hi) return std::nullopt;  // an interval across a bound: undecided which side
      if (r.lo.get_d() <= lo || r.lo.get_d() >= hi) continue;
    }
    ++expected;
  }
  std::vector<std::pair<double, ExprId>> out;
  // Each rational root is divided out as often as it occurs. For x³ - 2x on (-2, 2) the root 0
  // leaves x² - 2, whose discriminant 8 gives ±√2: three cuts for three isolated roots.
  QPoly rest = p;
  for (const mpq_class& r : qpoly_rational_roots(p)) {
    while (qpoly_degree(rest) > 0 && sgn(qpoly_eval(rest, r)) == 0) rest = qpoly_quo(rest, QPoly{mpq_class(-r), mpq_class(1)});
    const double v = r.get_d();
    if (v > lo && v < hi) out.emplace_back(v, pool.from_rational(r));
  }
  if (qpoly_degree(rest) == 2) {
    const mpq_class A = qpoly_coeff(rest, 2), B = qpoly_coeff(rest, 1), C = qpoly_coeff(rest, 0);
    const mpq_class D = B * B - 4 * A * C;
    // A zero discriminant would mean the rational double root -B/(2A), which the division above
    // takes out, and a negative one means no real root.
    if (sgn(D) > 0) {
      const ExprId root_d = pool.func("sqrt", {pool.from_rational(D)});
      for (int s : {-1, 1}) {
        const ExprId num = pool.add({pool.from_rational(-B), pool.mul({pool.integer_i32(s), root_d})});
        const ExprId r = simplify(pool.mul({num, pool.from_rational(1 / (2 * A))}), pool).value;
        const std::optional<double> v = value_f64(r, pool);
        if (!v) return std::nullopt;
        if (*v > lo && *v < hi) out.emplace_back(*v, r);
      }
    }
  }
  // Roots of x³ - 2, for example, are isolated but get no exact form here. The counts then differ,
  // and giving up avoids a piece on which the argument changes sign.
  if (out.size() != expected) return std::nullopt;
  return out;
}

// f with every abs, sign and heaviside of an x-dependent argument replaced by
// its form where that argument has the sign it has at x = at.
std::optional<ExprId> constant_sign_form(ExprId f, ExprId x, double at, ExprPool& pool) {
  absl::flat_hash_map<ExprId, std::optional<ExprId>> memo;
  const F64Bindings point{{x, at}, {pi_symbol(pool), std::numbers::pi}};
  auto run = [&](auto&& self, ExprId e, unsigned depth) -> std::optional<ExprId> {
    if (depth > kMaxDepth) return std::nullopt;
    if (is_free_of(e, x, pool)) return e;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    std::optional<ExprId> out;
    // This reference stays in use while the recursion adds nodes, which relies on pool entries
    // never moving.
    const ExprData& d = pool.node(e);
    if (const auto* fn = std::get_if<node::Func>(&d); fn && is_sign_call(pool.head(e))) {
      const std::optional<double> v = try_eval_f64(fn->args[0], point, pool);
      // At a value of zero or a non-finite one the sign is unknown, so the rewrite fails and the
      // failure spreads to every enclosing node.
      if (v && std::isfinite(*v) && *v != 0) {
        const int s = *v > 0 ? 1 : -1;
        switch (pool.head(e)) {
          // With x = 0.5, abs(x - 1) has argument -0.5 and becomes -1·(x - 1), which equals it on
          // the whole piece and not just at the sample point.
          case Head::abs: out = pool.mul({pool.integer_i32(s), fn->args[0]}); break;
          case Head::sign: out = pool.integer_i32(s); break;
          default: out = pool.integer_i32(s > 0 ? 1 : 0); break;
        }
      }
    } else {
      std::vector<ExprId> kids;
      bool ok = true;
      for_each_child(d, Children::All, [&](ExprId k) {
        // The child visitor is not stopped after a failure, so the remaining children are skipped
        // here.
        if (!ok) return;
        const std::optional<ExprId> r = self(self, k, depth + 1);
        if (r) kids.push_back(*r);
        else ok = false;
      });
      // A leaf such as x itself has no children and is returned unchanged; other nodes are rebuilt
      // from their rewritten children in the same order.
      if (ok) out = kids.empty() ? e : with_children(pool, e, kids);
    }
    memo.emplace(e, out);
    return out;
  };
  return run(run, f, 0);
}

}  // namespace

std::optional<IntegrationResult> sign_split_integral(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                     PieceIntegral piece) {
  const std::optional<double> fa = value_f64(a, pool), fb = value_f64(b, pool);
  if (!fa || !fb || *fa == *fb) return std::nullopt;
  const std::optional<std::vector<QPoly>> args = sign_arguments(f, x, pool);
  // Without any x-dependent sign call there is nothing to split, and the answer is none.
  if (!args || args->empty()) return std::nullopt;
  const bool ascending = *fa < *fb;
  const double lo = ascending ? *fa : *fb, hi = ascending ? *fb : *fa;
  // Cuts pair a double, used for ordering and midpoints, with the exact expression passed on as a
  // bound. Both ends are always present, so there is at least one piece.
  std::vector<std::pair<double, ExprId>> cuts{{lo, ascending ? a : b}, {hi, ascending ? b : a}};
  for (const QPoly& p : *args) {
    const auto roots = roots_inside(p, x, lo, hi, pool);
    if (!roots) return std::nullopt;
    cuts.insert(cuts.end(), roots->begin(), roots->end());
  }
  std::sort(cuts.begin(), cuts.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  // Two arguments may share a root, as x - 1 and x² - 1 share 1; keeping both would create an
  // empty piece.
  cuts.erase(std::unique(cuts.begin(), cuts.end(), [](const auto& l, const auto& r) { return l.first == r.first; }),
             cuts.end());
  if (cuts.size() - 1 > kMaxPieces) return std::nullopt;
  std::vector<ExprId> values;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    budget_poll();
    // The midpoint lies strictly between neighbouring cuts, where no argument vanishes, so its
    // signs hold for the whole piece.
    const std::optional<ExprId> g = constant_sign_form(f, x, (cuts[i].first + cuts[i + 1].first) / 2, pool);
    if (!g) return std::nullopt;
    IntegrationResult r = piece(*g, x, cuts[i].second, cuts[i + 1].second, pool);
    if (auto* e = std::get_if<IntegrationError>(&r)) {
      // Running out of budget says nothing about the integrand, so the caller must see that error;
      // any other failure only means the split does not apply.
      if (is_budget_failure(*e)) return r;
      return std::nullopt;
    }
    // Each piece's value is held against a rigorous enclosure of that piece
    // (the calls replaced, the integrand is smooth there).
    const ExprId v = std::get<DerivedExpr>(r).value;
    if (check_definite_value(v, *g, x, cuts[i].second, cuts[i + 1].second, pool) != DefiniteCheck::Enclosed)
      return std::nullopt;
    values.push_back(v);
  }
  ExprId sum = simplify(pool.add(std::move(values)), pool).value;
  // Pieces run from the smaller bound to the larger. For abs(x - 1) from 2 to 0 they give 1/2 +
  // 1/2 = 1, and the reversed direction makes the result -1.
  if (!ascending) sum = simplify(pool.mul({pool.integer_i32(-1), sum}), pool).value;

  // The derivation records the split as one step from f to the final sum; the steps of the
  // separate pieces are not carried over.
  return IntegrationResult{DerivedExpr{{RewriteStep{"split_at_sign_changes", f, sum, {}}}, sum}};
}

}  // namespace quorvane
