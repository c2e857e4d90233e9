#pragma once
// ∫ f over (−∞, +∞) for a rational f with rational coefficients, in closed
// form, returned only after it has agreed with a rigorous enclosure of the
// same integral. The outcome is a value, a finding of divergence, or a
// decline with its reason.
#include <cstdint>
#include <string>
#include <variant>

#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr int64_t kResidueRouteDegreeCap = 24;

struct ResidueRouteValue {
  ExprId value;
  double lower, upper;  // the enclosure the value was checked against
};
struct ResidueRouteDivergent {
  std::string reason;
};
struct ResidueRouteNotApplicable {
  std::string reason;
};
using ResidueRouteOutcome = std::variant<ResidueRouteValue, ResidueRouteDivergent, ResidueRouteNotApplicable>;

ResidueRouteOutcome residue_route(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
