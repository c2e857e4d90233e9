#pragma once
// The fixed sample grid of the substitution strategies.
#include <vector>

namespace quorvane {

// −6.0 + k·0.0731 by repeated addition while below 6.0: 165 points.
const std::vector<double>& substitution_sample_grid();

}  // namespace quorvane
