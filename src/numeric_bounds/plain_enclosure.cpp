#include "numeric_bounds/plain_enclosure.hpp"

#include "eval/interval_eval.hpp"

namespace quorvane {

std::optional<ArbBall> plain_ball_enclosure(ExprId expr, const ExprPool& pool, const std::vector<BoxInterval>& box,
                                            uint32_t prec) {
  IntervalEnv env(prec);
  // The first entry of a symbol wins, as in the Taylor-model context.
  for (auto it = box.rbegin(); it != box.rend(); ++it)
    env.bind(it->var, ArbBall::from_endpoints(it->lo.get(), it->hi.get(), prec));
  return interval_eval(env, expr, pool);
}

}  // namespace quorvane
