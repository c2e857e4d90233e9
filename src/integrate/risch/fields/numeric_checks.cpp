/*
 * Evaluates expressions in double precision by memoised recursion, and uses the values to test
 * whether a derivative matches an integrand. The check differentiates and simplifies once, then
 * evaluates both sides at three fixed points. Each evaluation gets a fresh evaluator, because
 * remembered values hold for one x0 only. A subterm without a value leaves the whole expression
 * without one, which rejects the candidate.
 */
#include "integrate/risch/fields/numeric_checks.hpp"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

struct F64Eval {
  ExprId x;
  const ExprPool& pool;
  double x0;
  // Refusals are stored too, so a shared subterm without a value is not tried again.
  absl::flat_hash_map<ExprId, std::optional<double>> seen;  // shared subterms once

  std::optional<double> at(ExprId e) {
    if (e == x) return x0;
    if (auto it = seen.find(e); it != seen.end()) return it->second;
    budget_poll();
    // compute calls back into at, which inserts into seen and may rehash it; the result is held in
    // a local and stored afterwards.
    std::optional<double> v = compute(e);
    seen.emplace(e, v);
    return v;
  }

  std::optional<double> compute(ExprId e) {
    const ExprData& d = pool.node(e);
    if (const auto* i = std::get_if<node::Integer>(&d)) return i->value.inner.get_d();
    if (const auto* r = std::get_if<node::Rational>(&d)) return r->value.inner.get_d();
    if (const auto* s = std::get_if<node::Add>(&d)) {
      double acc = 0;
      for (ExprId c : s->children) {
        const auto v = at(c);
        if (!v) return std::nullopt;
        acc += *v;
      }
      return acc;
    }
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      double acc = 1;
      for (ExprId c : m->children) {
        const auto v = at(c);
        if (!v) return std::nullopt;
        acc *= *v;
      }
      return acc;
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const auto b = at(p->base);
      if (!b) return std::nullopt;
      const auto k = at(p->exp);
      if (!k) return std::nullopt;
      // A negative base with a fractional exponent gives NaN: (−8)^(1/3) is NaN here, while the
      // call cbrt(−8) gives −2.
      return std::pow(*b, *k);
    }
    if (const auto* f = std::get_if<node::Func>(&d)) {
      if (f->args.size() != 1) return std::nullopt;
      // Other heads are refused before the argument is evaluated, which leaves cbrt as the one
      // case for the last return.
      if (head_from_name(f->name) != Head::exp && head_from_name(f->name) != Head::log && head_from_name(f->name) != Head::sqrt && head_from_name(f->name) != Head::cbrt) return std::nullopt;
      const auto a = at(f->args[0]);
      if (!a) return std::nullopt;
      if (head_from_name(f->name) == Head::exp) return std::exp(*a);
      if (head_from_name(f->name) == Head::log) return std::log(*a);
      if (head_from_name(f->name) == Head::sqrt) return std::sqrt(*a);
      return std::cbrt(*a);
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<double> eval_f64_elementary(ExprId e, ExprId x, const ExprPool& pool, double x0) {
  // at and compute recurse into each other, so the depth is checked before the descent starts.
  if (!check_depth(pool, e)) return std::nullopt;
  F64Eval eval{x, pool, x0, {}};
  return eval.at(e);
}

bool numeric_derivative_check(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  auto d = diff(F, x, pool);
  if (!d) return false;
  const ExprId D = simplify(d->value, pool).value;
  int agreeing = 0;
  // The allowed gap grows with f: 1e-6 where f = 0, 4e-6 where f = 3.
  for (double x0 : std::array{0.55, 1.3, 2.1}) {
    const auto dv = eval_f64_elementary(D, x, pool, x0);
    if (!dv) return false;
    const auto fv = eval_f64_elementary(f, x, pool, x0);
    if (!fv) return false;
    // NaN compares false and does not reject; an infinity against a finite
    // value does.
    if (std::abs(*dv - *fv) > 1e-6 * (std::abs(*fv) + 1)) return false;
    // For f = sqrt(x − 1) both sides are NaN at 0.55, and the points 1.3 and 2.1 can still supply
    // the two agreements.
    if (std::isfinite(*dv) && std::isfinite(*fv)) ++agreeing;
  }
  return agreeing >= 2;
}

}  // namespace quorvane
