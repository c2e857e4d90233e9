#include "solver/constant_place.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"
#include "solver/ball_screening.hpp"
#include "solver/constant_fold.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

constexpr uint32_t kFirstPrec = 64;

// True when the value's complex enclosure has an imaginary part away from 0.
bool proven_non_real(ExprId value, const ExprPool& pool) {
  BallMemo memo;
  const BallOutcome b = complex_ball_eval(memo, value, pool);
  const auto* z = std::get_if<ComplexBall>(&b);
  return z && certainly_nonzero(z->im);
}

// A ball whose ends are numbers: an overflow (3^(2^30) at any precision)
// encloses nothing.
bool finite(const ArbBall& v) {
  const Mpfr lo = v.lo(), hi = v.hi();
  return mpfr_number_p(lo.get()) && mpfr_number_p(hi.get());
}

}  // namespace

bool simplifies_to_zero(ExprId e, ExprPool& pool) {
  return small_enough_to_simplify(e, pool) && is_zero_value(simplify(e, pool).value, pool);
}

RangeVerdict place_constant(ExprId value, ExprPool& pool, const PlacementTests& tests) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(value, pool, symbols);
  const ExprId pi = pi_symbol(pool);
  bool imaginary = false;
  for (ExprId s : symbols) {
    if (s == pi) continue;
    if (!is_imaginary_unit(pool, s)) return RangeVerdict::Parametric;
    imaginary = true;
  }
  // A value holding i has no real enclosure; whether it is real after all
  // (i·i) its complex enclosure tells.
  if (imaginary && proven_non_real(value, pool))
    return tests.non_real_inside ? RangeVerdict::Inside : RangeVerdict::Outside;
  for (uint32_t prec = kFirstPrec; !imaginary && prec <= kLastPlacementPrec; prec *= 2) {
    budget_poll();
    IntervalEnv env(prec);
    env.bind(pi, ArbBall::pi(prec));
    const std::optional<ArbBall> v = interval_eval(env, value, pool);
    if (!v || !finite(*v)) {
      // No real enclosure at the first precision: a value off the real line
      // (√−1) is told by its complex one; others are tried further.
      if (prec == kFirstPrec && proven_non_real(value, pool))
        return tests.non_real_inside ? RangeVerdict::Inside : RangeVerdict::Outside;
      continue;
    }
    if (const std::optional<bool> inside = tests.real_side(*v, prec))
      return *inside ? RangeVerdict::Inside : RangeVerdict::Outside;
  }
  if (tests.exact)
    if (const std::optional<bool> inside = tests.exact()) return *inside ? RangeVerdict::Inside : RangeVerdict::Outside;
  return RangeVerdict::Undecided;
}

}  // namespace quorvane::solver
