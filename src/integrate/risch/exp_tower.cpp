#include "integrate/risch/exp_tower.hpp"

#include "integrate/risch/field_towers.hpp"

namespace quorvane {

// The engines read the whole tower themselves; the generator only has to be
// an exponential.
CaseResult integrate_exp_tower(ExprId f, const TowerGenerator& generator, ExprId x, IntegrationContext& ctx,
                               std::vector<RewriteStep>& steps) {
  if (generator.kind != TowerGenerator::Kind::Exp)
    return std::unexpected(IntegrationError::not_implemented("integrate_exp_tower called with non-Exp level"));
  return integrate_field_tower(f, x, ctx.pool, steps);
}

}  // namespace quorvane
