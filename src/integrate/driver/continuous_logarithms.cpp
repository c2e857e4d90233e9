#include "integrate/driver/continuous_logarithms.hpp"

#include "integrate/expr/terms.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// How deep the form of an argument is read for its sign.
constexpr int kFormDepth = 32;

// The one square root of an x-dependent radicand that e holds; none when it
// holds none or several.
std::optional<ExprId> one_square_root(ExprId e, ExprId x, ExprPool& pool) {
  std::optional<ExprId> found;
  bool several = false;
  walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (pool.head(id) == Head::sqrt && !is_free_of(id, x, pool)) {
      several = several || (found && *found != id);
      found = id;
      return false;
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return several ? std::nullopt : found;
}

bool is_zero_expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value == pool.integer_i32(0); }

}  // namespace

ExprId logarithms_of_rational_functions_squared(ExprId F, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* c = std::get_if<node::Func>(&pool.node(id));
    if (!c || pool.head(id) != Head::log || c->args.size() != 1) return id;
    const ExprId u = c->args[0];
    // An even power is never negative: its logarithm is real already.
    const auto* w = std::get_if<node::Pow>(&pool.node(u));
    const auto* n = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if ((n && n->value.fits_i64() && n->value.to_i64() % 2 == 0) || is_free_of(u, x, pool) ||
        is_known_nonnegative(pool, u, kFormDepth) ||
        !expr_to_qpoly_pair(u, x, pool))
      return id;
    const ExprId square = pool.pow(u, pool.integer_i32(2));
    const ExprId log_square = pool.func("log", {square});
    return pool.mul({pool.rational_i32(1, 2), log_square});
  });
}

ExprId logarithms_of_even_powers_split(ExprId F, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* c = std::get_if<node::Func>(&pool.node(id));
    if (!c || pool.head(id) != Head::log || c->args.size() != 1) return id;
    const auto* w = std::get_if<node::Pow>(&pool.node(c->args[0]));
    const auto* n = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if (!n || !n->value.fits_i64() || n->value.to_i64() % 2 != 0 || is_free_of(w->base, x, pool)) return id;
    // A rational function is real: its even power never crosses the cut,
    // and log of it would turn by πi at its roots.
    if (expr_to_qpoly_pair(w->base, x, pool)) return id;
    const ExprId power = w->exp;
    const ExprId log_base = pool.func("log", {w->base});
    return pool.mul({power, log_base});
  });
}

ExprId logarithms_of_expanded_squares(ExprId F, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* c = std::get_if<node::Func>(&pool.node(id));
    if (!c || pool.head(id) != Head::log || c->args.size() != 1) return id;
    const ExprId u = c->args[0];
    const std::optional<ExprId> root = one_square_root(u, x, pool);
    if (!root) return id;
    const ExprId g = std::get<node::Func>(pool.node(*root)).args[0];
    // u = P + Q·√g, linear in the root: read at √g = 0, 1 and 2.
    const auto at = [&](int v) { return simplify(subs(u, SubsMap{{*root, pool.integer_i32(v)}}, pool), pool).value; };
    const ExprId p = at(0), at_one = at(1), at_two = at(2);
    const ExprId minus_p = pool.mul({pool.integer_i32(-1), p});
    const ExprId q = simplify(pool.add({at_one, minus_p}), pool).value;
    const ExprId two_q = pool.mul({pool.integer_i32(-2), q});
    if (is_zero_expanded(q, pool) || !is_zero_expanded(pool.add({at_two, minus_p, two_q}), pool)) return id;
    // P + Q·√g = (Q/2 + √g)² exactly when 4P = Q² + 4g.
    const ExprId four_p = pool.mul({pool.integer_i32(4), p});
    const ExprId q_squared = pool.mul({pool.integer_i32(-1), pool.pow(q, pool.integer_i32(2))});
    const ExprId four_g = pool.mul({pool.integer_i32(-4), g});
    if (!is_zero_expanded(pool.add({four_p, q_squared, four_g}), pool)) return id;
    const ExprId half_q = pool.mul({pool.rational_i32(1, 2), q});
    const ExprId base = pool.add({half_q, *root});
    const ExprId log_base = pool.func("log", {base});
    return pool.mul({pool.integer_i32(2), log_base});
  });
}

}  // namespace quorvane
