#pragma once
// D(y) + f·y = c for y on level j of a tower (risch/tower/elem.hpp), f = D(h) for
// some h of that level (k·η' of an exponential above it, plus multiples of
// lower exponents), f ≠ 0. Over θ = θj:
// - f a polynomial in θ of degree d ≥ 1: f adds no pole, so a pole of y at a
//   normal p would leave a pole of order ≥ 2 there; a simple normal pole of
//   c is the proof that no y exists. For c a polynomial in θ (Laurent on an
//   Exp level) y is one too, from degree deg c − d down to 0 (Log), or down
//   to the lowest degree of c or the one degree i where y_i' + (i·w + f_0)·y_i
//   = 0 can have a solution (Exp: i·w + f_0 a rational combination of the
//   lower levels' w); every coefficient is forced from the top and the
//   leftover decides.
// - f free of θ on an Exp level: the powers of θ separate into equations
//   D(y_i) + (i·w + f)·y_i = c_i one level down.
// - f free of θ on a Log level: solved from the top one level down; only an
//   answer counts, a failure is undecided.
// Level 0 is the rational Risch differential equation. Every solution is
// checked by substitution before it is returned.
#include <variant>

#include "integrate/risch/rde/outcome.hpp"
#include "integrate/risch/tower/elem.hpp"

namespace quorvane {

using TowerRdeOutcome = std::variant<TowerElem, RdeNoSolution, RdeUndecided>;

TowerRdeOutcome solve_tower_elem_rde(const LevelField& k, const TowerElem& f, const TowerElem& c);

}  // namespace quorvane
