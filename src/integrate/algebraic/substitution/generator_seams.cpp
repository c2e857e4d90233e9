/*
 * Lists points in x at which an answer found through t = g(u) has to be checked, either as exact
 * expressions or as doubles. Both functions first find values of u, from the zeros of the pole
 * call or by inverting the head of g at polynomial roots, and then undo u = c1·x + c0. Both divide
 * by c1, which must be nonzero. An empty list means that no such point was found or that the input
 * could not be read.
 */
#include "integrate/algebraic/substitution/generator_seams.hpp"

#include <cmath>
#include <numbers>
#include <optional>

#include "budget/budget.hpp"
#include "kernel/pi.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The head h with g(u) = h(u) or 1/h(u), and whether it is the reciprocal.
std::pair<Head, bool> generator_head(GeneratorKind kind, ExprId u, ExprPool& pool) {
  const ExprId g = generator_of(kind, u, pool);
  if (const auto* w = std::get_if<node::Pow>(&pool.node(g))) return {pool.head(w->base), true};
  return {pool.head(g), false};
}

}  // namespace

std::vector<ExprId> generator_pole_points(GeneratorKind kind, ExprId u, const mpq_class& c0, const mpq_class& c1,
                                          ExprPool& pool) {
  const std::optional<ExprId> pole = generator_pole_call(kind, u, pool);
  std::vector<ExprId> out;
  if (!pole) return out;
  // The zeros of the pole call: cos u at π/2 + kπ, sin u at kπ, sinh u at 0.
  std::vector<ExprId> zeros;
  const ExprId pi = pi_symbol(pool);
  switch (pool.head(*pole)) {
    case Head::cos:
      // The three values are −π/2, π/2 and 3π/2.
      for (int k : {-1, 0, 1}) zeros.push_back(pool.mul({pool.rational_i32(2 * k + 1, 2), pi}));
      break;
    case Head::sin:
      for (int k : {-1, 0, 1}) zeros.push_back(pool.mul({pool.integer_i32(k), pi}));
      break;
    case Head::sinh:
      zeros.push_back(pool.integer_i32(0));
      break;
    default:
      return out;
  }
  // Solves c1·x + c0 = z exactly: for u = 2x + 1 and z = π/2 this is x = (π/2 − 1)/2.
  for (ExprId z : zeros)
    out.push_back(simplify(pool.mul({pool.add({z, pool.from_rational(-c0)}), pool.from_rational(1 / c1)}), pool).value);
  return out;
}

std::vector<double> generator_preimages(GeneratorKind kind, ExprId u, const mpq_class& c0, const mpq_class& c1,
                                        ExprId w, ExprId t, ExprPool& pool) {
  std::vector<double> out;
  const auto pair = expr_to_qpoly_pair(w, t, pool);
  if (!pair) return out;
  const QPoly numerator = qpoly_trimmed(pair->first);
  // A constant numerator has no isolated roots to invert.
  if (qpoly_degree(numerator) < 1) return out;
  const auto roots = isolate_real_roots(UniPoly(qpoly_to_fmpz_poly(numerator), t));
  if (!roots) return out;
  const auto [head, reciprocal] = generator_head(kind, u, pool);
  const double pi = std::numbers::pi;
  for (const RootInterval& r : *roots) {
    budget_poll();
    // The midpoint stands for the root, so the result is off by at most half the width of the
    // isolating interval, apart from rounding.
    const double root = (r.lo.get_d() + r.hi.get_d()) / 2;
    if (reciprocal && root == 0) continue;  // g = 1/h is never 0
    // If g = 1/cos u and the root is 2, then v = 1/2 and u = ±π/3.
    const double v = reciprocal ? 1 / root : root;
    std::vector<double> us;
    switch (head) {
      case Head::sin:
        // Beyond |v| = 1 asin would give NaN. Inside, v = 1/2 gives π/6 and 5π/6; at v = ±1 the
        // two values coincide and the point is listed twice.
        if (std::fabs(v) <= 1) us = {std::asin(v), pi - std::asin(v)};
        break;
      case Head::cos:
        if (std::fabs(v) <= 1) us = {std::acos(v), -std::acos(v)};
        break;
      case Head::tan: us = {std::atan(v)}; break;
      case Head::sinh: us = {std::asinh(v)}; break;
      case Head::cosh:
        if (v >= 1) us = {std::acosh(v), -std::acosh(v)};
        break;
      case Head::tanh:
        // The bound is strict because tanh only tends to ±1, where atanh is infinite.
        if (std::fabs(v) < 1) us = {std::atanh(v)};
        break;
      case Head::exp:
        if (v > 0) us = {std::log(v)};
        break;
      default: break;
    }
    for (double at : us) out.push_back((at - c0.get_d()) / c1.get_d());
  }
  return out;
}

}  // namespace quorvane
