#include "integrate/driver/continuous_logarithms.hpp"

#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// How deep the form of an argument is read for its sign.
constexpr int kFormDepth = 32;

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

}  // namespace quorvane
