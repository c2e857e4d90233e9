#pragma once
// The principal branch W₀ of the Lambert W function in doubles: the float value
// of the "lambert_w" primitive and the starting value of its high-precision
// evaluation.
#include <optional>

namespace quorvane {

// W₀(x), or none for NaN, arguments below the branch point -1/e, and
// iterations that diverge.
std::optional<double> lambert_w_f64(double x);

}  // namespace quorvane
