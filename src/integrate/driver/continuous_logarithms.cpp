#include "integrate/driver/continuous_logarithms.hpp"

#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

ExprId logarithms_of_even_powers_split(ExprId F, ExprId x, ExprPool& pool) {
  return by_parts::rebuild_bottom_up(F, pool, [&](ExprId id) {
    const auto* c = std::get_if<node::Func>(&pool.node(id));
    if (!c || pool.head(id) != Head::log || c->args.size() != 1) return id;
    const auto* w = std::get_if<node::Pow>(&pool.node(c->args[0]));
    const auto* n = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if (!n || !n->value.fits_i64() || n->value.to_i64() % 2 != 0 || is_free_of(w->base, x, pool)) return id;
    const ExprId n_id = w->exp;
    const ExprId log_base = pool.func("log", {w->base});
    return pool.mul({n_id, log_base});
  });
}

}  // namespace quorvane
