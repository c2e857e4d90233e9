#pragma once
// The fixed sample grid of the substitution strategies and the boxes cut
// from it where a candidate may be certified.
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace quorvane {

using SampleBox = std::pair<double, double>;

// −6.0 + k·0.0731 by repeated addition while below 6.0: 165 points.
const std::vector<double>& substitution_sample_grid();

// The maximal runs of consecutive points that `accept` takes, each as the box
// (s + c, l − c) with c = 0.12·(l − s) from its first point s to its last l;
// boxes no wider than 0.2 are dropped. At most three, widest first (equal
// widths in the order of the runs).
std::vector<SampleBox> build_grid_boxes(std::span<const double> points, const std::function<bool(double)>& accept);

// The boxes with finite ends and lo < hi, in order.
std::vector<SampleBox> proper_boxes(std::vector<SampleBox> boxes);

}  // namespace quorvane
