/*
 * Evaluates constant expressions to balls at rising precision and reads a sign or double bounds
 * from them. Each precision needs a fresh constant_env, since the ball of π is computed for that
 * number of bits. The refining loops poll the budget before each evaluation, as every doubling
 * costs more.
 */
#include "simplify/constant_balls.hpp"

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

bool is_number_constant(ExprId e, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  return !walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (std::holds_alternative<node::Symbol>(d)) return id != pi;
    for_each_child(d, Children::All, enter);
    return false;
  });
}

IntervalEnv constant_env(ExprPool& pool, uint32_t prec) {
  IntervalEnv env(prec);
  env.bind(pi_symbol(pool), ArbBall::pi(prec));
  return env;
}

std::optional<int> strict_ball_sign(const ArbBall& b) {
  // With 0 outside the ball, the midpoint's sign holds for the whole ball: 3 ± 1 gives 1, while 1
  // ± 2 gives none.
  if (!mpfr_number_p(b.mid.get()) || !mpfr_number_p(b.rad.get()) || b.contains_zero()) return std::nullopt;
  return mpfr_sgn(b.mid.get()) > 0 ? 1 : -1;
}

std::optional<ArbBall> finite_ball(ExprId e, ExprPool& pool) {
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    std::optional<ArbBall> v = interval_eval(constant_env(pool, prec), e, pool);
    if (v && mpfr_number_p(v->mid.get()) && mpfr_number_p(v->rad.get())) return v;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> constant_bounds(ExprId e, ExprPool& pool) {
  std::optional<std::pair<double, double>> out;
  for (uint32_t prec = kFirstBallPrec; prec <= kLastBallPrec; prec *= 2) {
    budget_poll();
    const std::optional<ArbBall> v = interval_eval(constant_env(pool, prec), e, pool);
    if (!v || !mpfr_number_p(v->mid.get()) || !mpfr_number_p(v->rad.get())) return out;
    out.emplace(v->lower_f64(), v->upper_f64());
    Mpfr tight(64);
    mpfr_abs(tight.get(), v->mid.get(), MPFR_RNDD);
    mpfr_mul_2si(tight.get(), tight.get(), -40, MPFR_RNDD);
    // A midpoint of 1024 stops the loop at a radius of 2^-30. Around a midpoint of 0 the relative
    // limit is 0 too, so the absolute limit 2^-200 is what can end the refinement early.
    if (mpfr_cmp(v->rad.get(), tight.get()) <= 0 || mpfr_cmp_ui_2exp(v->rad.get(), 1, -200) <= 0) return out;
  }
  return out;
}

}  // namespace quorvane
