#pragma once
// Where the rationalising and generator substitutions sample their
// candidates: a fixed grid over [−6, 6) and the boxes cut from runs of it.
#include <functional>
#include <utility>
#include <vector>

namespace quorvane {

// −6.0, −6.0 + 0.0731, … while below 6.0, by repeated addition (165 points).
const std::vector<double>& substitution_sample_grid();

// The maximal runs of consecutive points that `accepts` takes, each shrunk by
// 12 % of its length at both ends and kept when wider than 0.2: at most three
// boxes (lo, hi), widest first, equal widths in the order of the points.
std::vector<std::pair<double, double>> build_grid_boxes(const std::vector<double>& points,
                                                        const std::function<bool(double)>& accepts);

}  // namespace quorvane
