/*
 * Substitutes the multiple-angle expansions into f, cancels the resulting quotient and rebuilds it
 * as one simplified product, returning none as soon as a step yields nothing.
 */
#include "definite/pieces/removable_factors.hpp"

#include "integrate/expr/trig_expansion.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

std::optional<ExprId> removable_factors_cancelled(ExprId f, ExprId x, ExprPool& pool) {
  const auto expansions = multiple_angle_expansions(f, x, true, pool);
  if (!expansions || expansions->empty()) return std::nullopt;
  const auto reduced = cancel_parts(pool, subs(f, *expansions, pool), {});
  if (!reduced) return std::nullopt;
  const ExprId over = pool.pow(reduced->second, pool.integer_i64(-1));
  const ExprId g = simplify(pool.mul({reduced->first, over}), pool).value;
  // Compared with the simplified f, so a g that differs from f only by simplification counts as
  // unchanged.
  if (g == simplify(f, pool).value) return std::nullopt;
  return g;
}

}  // namespace quorvane
