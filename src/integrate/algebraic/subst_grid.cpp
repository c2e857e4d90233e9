/*
 * Supplies fixed sample points and turns a list of points with a predicate into a few intervals.
 * One pass closes each accepted run into a shrunken box, then a sort by width decides which are
 * kept.
 */
#include "integrate/algebraic/subst_grid.hpp"

#include <algorithm>
#include <cstddef>

namespace quorvane {

namespace {

constexpr double kGridStart = -6.0;
constexpr double kGridStep = 0.0731;
constexpr double kGridEnd = 6.0;
constexpr double kShrink = 0.12;
constexpr double kMinBoxWidth = 0.2;
constexpr std::size_t kMaxBoxes = 3;

}  // namespace

const std::vector<double>& substitution_sample_grid() {
  static const std::vector<double> grid = [] {
    std::vector<double> g;
    for (double v = kGridStart; v < kGridEnd; v += kGridStep) g.push_back(v);
    return g;
  }();
  return grid;
}

std::vector<std::pair<double, double>> build_grid_boxes(const std::vector<double>& points,
                                                        const std::function<bool(double)>& accepts) {
  std::vector<std::pair<double, double>> boxes;
  const auto close_run = [&](std::size_t first, std::size_t last) {
    const double s = points[first], l = points[last], c = kShrink * (l - s);
    // The box is 0.76·(l − s) wide, so a single point gives width 0 and is dropped. On the grid
    // four steps pass (0.2924·0.76 ≈ 0.222) and three do not.
    if ((l - c) - (s + c) > kMinBoxWidth) boxes.emplace_back(s + c, l - c);
  };
  std::size_t run_start = 0;
  bool in_run = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool ok = accepts(points[i]);
    if (ok && !in_run) run_start = i;
    if (!ok && in_run) close_run(run_start, i - 1);
    in_run = ok;
  }
  // No rejected point follows a run that reaches the end. For empty input in_run is false, so
  // size() − 1 is not formed.
  if (in_run) close_run(run_start, points.size() - 1);
  std::ranges::stable_sort(boxes, [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
  if (boxes.size() > kMaxBoxes) boxes.resize(kMaxBoxes);
  return boxes;
}

}  // namespace quorvane
