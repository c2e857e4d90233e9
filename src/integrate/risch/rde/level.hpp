#pragma once
// D(y) + f·y = c for y in one tower level Q(x)(θ), f a polynomial in θ of
// degree d ≥ 1 (k·η' of an exponential over the level). Such an f adds no
// pole, so a pole of y at a normal p would leave a pole of order ≥ 2 at p:
// when c has a simple normal pole there is no solution. When c is a
// polynomial in θ (in θ and 1/θ on an Exp level) so is y, between degree
// hi − d at the top (hi the top degree of c) and, at the bottom, the lowest
// degree of c, 0 on a Log level, or the one a with a·u' = −f_0 on an Exp
// level θ = exp(u) (the only degree where a constant solves the homogeneous
// equation); the coefficients are then forced from the top down and the
// leftover decides. Poles of higher order only are left undecided.
#include <variant>

#include "integrate/risch/rde/outcome.hpp"
#include "integrate/risch/tower/derivation.hpp"

namespace quorvane {

using LevelRdeOutcome = std::variant<TExpr, RdeNoSolution, RdeUndecided>;

template <class Level>
LevelRdeOutcome solve_level_rde(const RatFn& w, const TExpr& f, const TExpr& c);

extern template LevelRdeOutcome solve_level_rde<ExpLevel>(const RatFn&, const TExpr&, const TExpr&);
extern template LevelRdeOutcome solve_level_rde<LogLevel>(const RatFn&, const TExpr&, const TExpr&);

}  // namespace quorvane
