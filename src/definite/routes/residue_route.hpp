#pragma once
// ∫ f over (−∞, +∞) for a rational f with rational coefficients, in closed
// form, returned only after it has agreed with a numeric look at the same
// integral: geometrically converging periodic sums that agree with each other
// and with it, or else a rigorous enclosure. The outcome is a value, a finding of divergence, or a
// decline with its reason.
#include <cstdint>
#include <string>
#include <variant>

#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr int64_t kResidueRouteDegreeCap = 24;

struct ResidueRouteValue {
  ExprId value;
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
