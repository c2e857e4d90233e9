#include "definite/pieces/joined_roots.hpp"

#include <array>

#include "budget/budget.hpp"
#include "simplify/sign_decision.hpp"
#include "integrate/driver/radical_products.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Radicands of larger degree are not placed against the bounds.
constexpr int64_t kMaxDegree = 64;
// Bits an isolating interval is narrowed to, in turn, when it reaches over a bound.
constexpr std::array<uint32_t, 3> kNarrowBits = {0, 32, 128};

ExprId minus(ExprId a, ExprId b, ExprPool& pool) {
  return simplify(pool.add({a, pool.mul({pool.integer_i32(-1), b})}), pool).value;
}

// Whether a < b (1), a = b (0) or a > b (−1), decided.
std::optional<int> order(ExprId a, ExprId b, ExprPool& pool) { return decided_sign(minus(b, a, pool), pool); }

ExprId value_at(ExprId u, ExprId x, ExprId at, ExprPool& pool) {
  return simplify(subs(u, SubsMap{{x, at}}, pool), pool).value;
}

// Whether the root isolated by iv lies strictly between lo < hi: none while
// iv reaches over a bound. The root is iv.lo = iv.hi itself, or lies strictly
// inside (iv.lo, iv.hi), whose ends are no roots.
std::optional<bool> placed_inside(const RootInterval& iv, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId l = pool.from_rational(iv.lo), h = pool.from_rational(iv.hi);
  const auto at_least = [](std::optional<int> s, int v) { return s && *s >= v; };
  const auto at_most = [](std::optional<int> s, int v) { return s && *s <= v; };
  if (iv.lo == iv.hi) {
    if (at_least(order(l, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
    if (at_least(order(lo, l, pool), 1) && at_least(order(l, hi, pool), 1)) return true;
    return std::nullopt;
  }
  if (at_least(order(h, lo, pool), 0) || at_most(order(l, hi, pool), 0)) return false;
  if (at_least(order(lo, l, pool), 0) && at_least(order(h, hi, pool), 0)) return true;
  return std::nullopt;
}

// Whether the polynomial u (rational coefficients) has no real root strictly
// between lo < hi; none when that is not decided.
std::optional<bool> root_free_inside(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  auto poly = UniPoly::from_symbolic_cleared(simplify_expanded(u, pool).value, x, pool);
  if (!poly || poly->degree() > kMaxDegree) return std::nullopt;
  const auto roots = isolate_real_roots(*poly);
  if (!roots) return std::nullopt;
  for (RootInterval iv : *roots) {
    budget_poll();
    std::optional<bool> inside;
    for (const uint32_t bits : kNarrowBits) {
      if (bits > 0) iv = narrow_root(*poly, iv, bits);
      if ((inside = placed_inside(iv, lo, hi, pool))) break;
    }
    if (!inside || *inside) return inside ? std::optional<bool>(false) : std::nullopt;
  }
  return true;
}

// The strict sign u keeps strictly between lo < hi for every admissible value
// of the parameters; none when it is not decided or u vanishes there.
std::optional<int> sign_inside(ExprId u, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  const ExprId at_lo = value_at(u, x, lo, pool), at_hi = value_at(u, x, hi, pool);
  const ExprId slope = minus(value_at(u, x, pool.integer_i32(1), pool), value_at(u, x, pool.integer_i32(0), pool), pool);
  const ExprId line = pool.add({pool.mul({slope, x}), value_at(u, x, pool.integer_i32(0), pool)});
  if (is_free_of(slope, x, pool) && simplify_expanded(minus(u, line, pool), pool).value == pool.integer_i32(0)) {
    // A line keeps the sign of its ends between them.
    const std::optional<int> s_lo = decided_sign(at_lo, pool), s_hi = decided_sign(at_hi, pool);
    if (!s_lo || !s_hi || *s_lo * *s_hi < 0) return std::nullopt;
    const int s = *s_lo != 0 ? *s_lo : *s_hi;
    return s != 0 ? std::optional<int>(s) : std::nullopt;
  }
  const std::optional<bool> free = root_free_inside(u, x, lo, hi, pool);
  if (!free || !*free) return std::nullopt;
  const ExprId mid = simplify(pool.mul({pool.rational_i32(1, 2), pool.add({lo, hi})}), pool).value;
  const std::optional<int> s = decided_sign(value_at(u, x, mid, pool), pool);
  return s && *s != 0 ? s : std::nullopt;
}

}  // namespace

std::optional<ExprId> roots_joined_between(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  if (is_infinite(a, pool) || is_infinite(b, pool)) return std::nullopt;
  const std::optional<int> ascending = order(a, b, pool);
  if (!ascending || *ascending == 0) return std::nullopt;
  const ExprId lo = *ascending > 0 ? a : b, hi = *ascending > 0 ? b : a;
  const ExprId g = join_root_products(f, x, pool, [&](ExprId p, ExprId q) -> std::optional<int> {
    const std::optional<int> sp = sign_inside(p, x, lo, hi, pool);
    if (sp && *sp > 0) return 1;
    const std::optional<int> sq = sign_inside(q, x, lo, hi, pool);
    if (sq && *sq > 0) return 1;
    if (sp && sq) return -1;
    return std::nullopt;
  });
  if (g == f) return std::nullopt;
  return g;
}

}  // namespace quorvane
