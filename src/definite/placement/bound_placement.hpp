#pragma once
// Whether a singularity of the integrand can lie between the bounds, decided
// exactly for numeric bounds and against the parameters' declared domains for
// bounds or integrands with parameters: a singular point s is outside the
// interval exactly when (s − a)(s − b) > 0. Of a periodic family only the two
// points around a numeric point of the interval matter (a numeric bound, a
// numeric midpoint, or the argument's value at x = 0 inside the bounds), found
// by the exact index of the family there; the rest lie beyond them. A family
// both of whose ends move holds no point between them exactly when the
// interval is shorter than the period and the sine that vanishes on the
// family has one sign at both ends; either may be a condition.
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// No singularity lies strictly inside when these conditions hold (none: for
// every admissible value). on_bound: one sits on a bound, which the pole
// scan and the endpoint limits still see to; singular_bounds: those bounds,
// each once (a bound a family's argument meets is the bound of x there).
struct PlacementClear {
  std::vector<SideCondition> conditions;
  bool on_bound = false;
  std::vector<ExprId> singular_bounds;
};
// A singularity lies strictly inside for every admissible value: the refusal
// text. Between numeric bounds of an integrand without parameters only a pole
// is reported (a point where (x − s)·f does not tend to 0); a singularity that
// may be integrable (1/∛x at 0) is left to the antiderivative's checks.
struct PlacementInside {
  std::string text;
};
// Not decided here: a singular part was not located, or a family has no
// numeric point of the interval to be placed against.
struct PlacementOpen {};

using Placement = std::variant<PlacementClear, PlacementInside, PlacementOpen>;

Placement place_singularities(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
