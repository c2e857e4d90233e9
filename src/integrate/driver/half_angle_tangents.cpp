/*
 * Brings tangents to the doubled angle, but only in expressions that also hold another kind of
 * x-dependent trigonometric call. A first walk merely classifies the calls; a second pass rebuilds
 * e, using the same test to pick the nodes to replace.
 */
#include "integrate/driver/half_angle_tangents.hpp"

#include <optional>

#include "integrate/driver/by_parts.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

// v for tan(v/2), v depending on x; none for any other node.
std::optional<ExprId> doubled_tangent_angle(ExprId e, ExprId x, ExprPool& pool) {
  if (pool.head(e) != Head::tan) return std::nullopt;
  const auto& c = std::get<node::Func>(pool.node(e));
  if (c.args.size() != 1 || is_free_of(c.args[0], x, pool)) return std::nullopt;
  // The argument is doubled without testing for a written half: x/2 gives v = x, and 3x gives 6x.
  return by_parts::simplified(pool.mul({pool.integer_i32(2), c.args[0]}), pool);
}

}  // namespace

ExprId whole_angle_tangents(ExprId e, ExprId x, ExprPool& pool) {
  bool half = false, other = false;
  by_parts::walk_operands(e, pool, [&](ExprId id) {
    if (!by_parts::is_trig_head(pool.head(id)) || is_free_of(id, x, pool)) return by_parts::Walk::Enter;
    (doubled_tangent_angle(id, x, pool) ? half : other) = true;
    return by_parts::Walk::Skip;
  });
  // With only one of the two kinds present there is nothing to unify, so e comes back unchanged.
  if (!half || !other) return e;
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const auto v = doubled_tangent_angle(id, x, pool);
    if (!v) return id;
    const ExprId one_plus_cos = pool.add({pool.integer_i32(1), pool.func("cos", {*v})});
    return pool.mul({pool.func("sin", {*v}), pool.pow(one_plus_cos, pool.integer_i32(-1))});
  });
}

}  // namespace quorvane
