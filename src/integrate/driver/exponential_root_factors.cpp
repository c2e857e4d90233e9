/*
 * Moves exponential factors out of square roots and other half-integer powers. half_power reads a
 * node as radicand and exponent, and the bottom-up rebuild splits each radicand that is a product
 * into exponentials with real exponents and the rest. The result is simplified only if some root
 * was split.
 */
#include "integrate/driver/exponential_root_factors.hpp"

#include <optional>
#include <vector>

#include <gmpxx.h>

#include "integrate/expr/terms.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The half-integer exponent k/2 of a root node and its radicand.
struct HalfPower {
  ExprId radicand;
  mpq_class exponent;
};

std::optional<HalfPower> half_power(ExprId e, const ExprPool& pool) {
  if (const node::Func* c = unary_call(e, pool); c && pool.head(e) == Head::sqrt) return HalfPower{c->args[0], mpq_class(1, 2)};
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  const auto* k = w ? std::get_if<node::Rational>(&pool.node(w->exp)) : nullptr;
  // The denominator must be exactly 2: 3/2 and −1/2 pass, while 1/3 is refused.
  if (!k || k->value.inner.get_den() != 2) return std::nullopt;
  return HalfPower{w->base, k->value.inner};
}

}  // namespace

ExprId exponentials_out_of_roots(ExprId f, ExprId x, ExprPool& pool) {
  bool changed = false;
  const ExprId out = by_parts::rebuild_bottom_up(f, pool, [&](ExprId id) {
    const std::optional<HalfPower> r = half_power(id, pool);
    if (!r) return id;
    const auto* m = std::get_if<node::Mul>(&pool.node(r->radicand));
    if (!m) return id;
    std::vector<ExprId> exponents, rest;
    for (ExprId c : m->children) {
      const node::Func* call = unary_call(c, pool);
      // e^u > 0 for u real: a polynomial in x with rational coefficients.
      if (call && pool.head(c) == Head::exp && expr_to_qpoly(call->args[0], x, pool)) {
        exponents.push_back(call->args[0]);
      } else {
        rest.push_back(c);
      }
    }
    // Both groups are needed: without an exponential nothing can leave the root, and without
    // another factor nothing would stay under it.
    if (exponents.empty() || rest.empty()) return id;
    changed = true;
    const ExprId power = pool.from_rational(r->exponent);
    const ExprId kept = pool.pow(by_parts::product_of_factors(rest, pool), power);
    const ExprId sum = pool.add(std::move(exponents));
    // The exponents are added first and scaled once: (x·e^(4x))^(3/2) has power 3/2 and sum 4x,
    // and becomes x^(3/2)·e^(6x).
    const ExprId scaled = pool.mul({power, sum});
    const ExprId exponential = pool.func("exp", {scaled});
    return pool.mul({kept, exponential});
  });
  return changed ? simplify(out, pool).value : f;
}

}  // namespace quorvane
