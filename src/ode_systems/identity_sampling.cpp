/*
 * Tries up to three fixed rational sample points and reports a refutation as soon as one enclosure
 * excludes zero.
 */
#include "ode_systems/identity_sampling.hpp"

#include <mpfr.h>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "poly/multipoly.hpp"

namespace quorvane {

bool refuted_by_sampling(ExprId e, const ExprPool& pool) {
  constexpr uint32_t kPrec = 128;
  const std::vector<ExprId> symbols = sorted_free_symbols(pool, e);
  for (long pass = 0; pass < 3; ++pass) {
    budget_poll();
    IntervalEnv env(kPrec);
    // Distinct, unremarkable positive rationals: no symbol meets 0, 1 or another's value.
    for (size_t i = 0; i < symbols.size(); ++i) {
      // With two symbols, pass 0 binds 733/1021 and 1002/1021, and pass 1 starts from 1856/1028.
      mpq_class q(733 + 1123 * pass + 269 * long(i), 1021 + 7 * pass);
      q.canonicalize();
      env.bind(symbols[i], ArbBall::from_rational(q, kPrec));
    }
    auto ball = interval_eval(env, e, pool);
    // An undefined or unbounded enclosure decides nothing, so the next point is tried.
    if (!ball || !mpfr_number_p(ball->mid.get()) || !mpfr_number_p(ball->rad.get())) continue;
    if (!ball->contains_zero()) return true;
  }
  return false;
}

}  // namespace quorvane
