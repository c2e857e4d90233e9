#pragma once
// Whether a singularity of the integrand can lie between bounds that hold
// parameters, decided against the parameters' declared domains: a singular
// point s is outside the interval exactly when (s − a)(s − b) > 0. Of a
// periodic family only the two points around a numeric point of the interval
// matter (a numeric bound, or a numeric midpoint); the rest lie beyond them.
#include <string>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

// No singularity lies strictly inside when these conditions hold (none: for
// every admissible value). on_bound: one sits on a bound, which the pole
// scan and the endpoint limits still see to.
struct PlacementClear {
  std::vector<SideCondition> conditions;
  bool on_bound = false;
};
// A singularity lies strictly inside for every admissible value: the refusal text.
struct PlacementInside {
  std::string text;
};
// Not decided here: a singular part was not located, or a family has no
// numeric point of the interval to be placed against.
struct PlacementOpen {};

using Placement = std::variant<PlacementClear, PlacementInside, PlacementOpen>;

Placement place_singularities(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
